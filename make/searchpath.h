// vpath and VPATH search paths.
//
// `vpath` lines add entries (newest first while reading); vpath_build puts them in
// reading order and reads VPATH once, after all makefiles are read.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"

namespace mk {

// A `vpath` line: with no directories the entries of the pattern (every entry when
// the pattern is null too) are removed; else an entry is added for the directories
// that exist. Directories are separated by ":", spaces and tabs.
void vpath_define(const char* pattern, const char* directories);

// Looks a name up along the vpath and VPATH directories; on success the name is
// replaced by the path found and, when `time` is given, *time is its modification
// time (0 when the path was found in the file table).
bool vpath_search(std::string& name, platform::file_time* time);

// True when vpath_search(name) certainly finds nothing, as far as the caches' summaries
// tell (the file table's and the directory cache's; no file's status is read). False
// means "search properly". *by_summary tells whether a "true" rests only on digit-free
// parts of the names (see directory_surely_lacks).
bool vpath_surely_fails(const std::string& name, bool* by_summary);
// True when no vpath pattern holds a digit.
bool vpath_digit_free();

// The directories of every search path, each once, as the directory cache's copies of
// their names.
std::vector<const std::string*> vpath_directories();

void vpath_build();
// Forgets every vpath entry and the VPATH path.
void vpath_reset();
void print_vpath();

}  // namespace mk
