// Reading makefiles: logical lines, directives, conditionals, rule lines, and the
// name lists (archive-member groups, wildcards) shared with the text functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace mk {

using platform::file_time;

struct dep_record;
struct command_script;
struct file_record;

// Read flags of a makefile (the `read_flags` of its makefiles_read element).
inline constexpr unsigned read_flag_no_default_goal = 1;
inline constexpr unsigned read_flag_search_path = 2;
inline constexpr unsigned read_flag_dont_care = 4;
inline constexpr unsigned read_flag_no_tilde = 8;

// Reads MAKEFILES, then the -f names (each replaced by the name it was recorded
// under) or the default makefiles. Returns makefiles_read, newest first.
dep_record* makefiles_read_all(std::vector<std::string>* makefile_names);
// The chain of every makefile tried so far, newest first.
extern dep_record* makefiles_read;

// The -I directories that exist (tilde-expanded), then the default ones that exist,
// each without a trailing "/". Called once before any makefile is read.
void include_path_build(const std::vector<std::string>& dirs);
extern std::vector<std::string> include_directory_list;
extern std::size_t include_directory_max_length;

// Forgets the open conditionals, the makefiles read and the include path, for a
// harness that reads many makefiles in one process (also after a fatal error ended a
// read).
void reader_reset();
// The modification time the makefile had when it was read, or time_not_looked_up;
// given once, for the first look at its time (a later one reads it afresh).
file_time makefile_read_time_take(const file_record* file);

// Reads text as if it were the contents of the makefile `name` (which need not
// exist); for callers that hold a makefile in memory.
int makefile_read_text(const std::string& name, const std::string& text, unsigned flags);

// Reads text as makefile lines at the point of the makefile being read (rules,
// assignments, conditionals, which must balance within the text); messages name the
// current makefile line. This is $(eval).
void makefile_text_eval(const std::string& text);

// A makefile's contents being read line by line.
struct makefile_source {
  std::string text;
  std::size_t position = 0;
  // Where the next NUL character after `position` is (npos: none), once looked for:
  // the text is searched for NULs once, not line by line.
  std::size_t next_nul = 0;
  bool nul_known = false;
};
// Reads the next logical line into `line` (backslash-newlines kept, the final newline
// removed); the number of physical lines consumed, 0 at the end of the text.
unsigned logical_line_read(std::string& line, makefile_source& source, const char* file_name,
                           unsigned line_number);

// ~ and ~user expanded; none when the name cannot be expanded.
std::optional<std::string> tilde_expand(const std::string& name);

}  // namespace mk
