// The directory cache and wildcard matching over it.
//
// Each physical directory (device and inode) is read once, lazily and only as far as a
// question needs; at most nine directory streams stay open. Names proved impossible by
// the implicit rule search are remembered here too. A name whose only "/" is its first
// character ("/name") is looked for in the root directory.
#pragma once

#include <glob.h>

#include <string>
#include <string_view>

namespace mk {

// Whether a file exists, answered from the cached directory contents
// (an archive member "lib(member)" exists when its member date can be read).
bool file_exists(std::string_view name);
// Whether `file` is listed in `directory`; an empty file name asks whether the
// directory itself is readable.
bool directory_file_exists(std::string_view directory, std::string_view file);
// Records that a name cannot be made (the implicit rule search); marked names are
// never reported as existing.
void file_mark_impossible(std::string_view name);
bool file_is_impossible(std::string_view name);
// The cache's own copy of a directory name; equal names give the same string, which
// lives for the whole run.
const std::string& directory_canonical_name(std::string_view directory);

// Connects the wildcard matcher to the cache (once, before any makefile is read).
void dir_setup_glob();
// glob(3) reading directories through the cache: same flags, results and globfree.
int dir_glob(const char* pattern, int flags, glob_t* result);
void print_directories();

// Forgets every directory read so far (closing open streams), for a harness that runs
// many cases in one process: a directory removed by one case and made again by the
// next may come back with the same inode. Names given out by directory_canonical_name
// stay valid.
void directory_cache_reset();

}  // namespace mk
