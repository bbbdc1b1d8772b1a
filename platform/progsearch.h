// Finding the file that a command name starts, along a search path.
//
// The one rule: a name holding "/" is taken as it stands. Any other name is tried in
// each directory of the path in turn (the path split at ":"; no path at all means
// "/bin:/usr/bin"; an empty element is the current directory and gives "./NAME"): in
// each directory the bare name and then, when extensions are asked for, NAME.exe,
// NAME.com, NAME.cmd and NAME.bat. The first candidate that is a regular file the
// process may execute (by its effective ids, as the system decides when starting it)
// is the program. When candidates are found but none may be executed, the first of
// them is reported: starting it fails with EACCES.
#pragma once

#include <string>

namespace platform {

enum class program_search {
  executable,      // found: a regular file that may be executed
  not_executable,  // only regular files that may not be executed (or a "/" name that is not one)
  missing,         // nothing of that name
};

// Searches `path` (null: the default search path) for `name` by the rule above.
// `found` receives the name itself for a name holding "/", the program, the first
// candidate that may not be executed, or an empty string when nothing was found.
program_search search_program(const char* name, const char* path, bool with_extensions,
                              std::string& found);

// The search of the utilities: along PATH (unset or empty: the default search path),
// with the extensions. The file found, whether it may be executed or not; an empty
// string, with errno ENOENT, when nothing was found.
std::string find_program(const char* name);

}  // namespace platform
