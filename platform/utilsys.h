// Services of the file and environment utilities: their start-up, users and groups
// by name, the groups of a user, programs along the search path, and temporary
// files beside a given file.
//
// The program search splits PATH at ":" ("/bin:/usr/bin" when PATH is empty or
// unset; an empty element is the current directory) and tries each directory with
// the bare name, then with the extensions .exe, .com, .cmd and .bat.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// The start-up of a utility: expands the argument vector in place (response files,
// and wildcards in them when asked) and gives the program name, the first argument.
// The expanded vector lives for the rest of the process.
const char* start_utility(int* argc, char*** argv, bool wildcards_in_files = true);

// A user's numbers from the system's user database.
bool user_by_name(const char* name, uid_t* uid, gid_t* gid);
bool group_by_name(const char* name, gid_t* gid);
// Every group the user belongs to: the primary group first, then the others from
// the group database, each once.
std::vector<gid_t> user_groups(const char* name, gid_t primary);

// The file that running `name` would start: the name itself when it holds a "/",
// else the first executable regular file found along PATH. When only non-executable
// candidates exist the first of them is returned (starting it fails with EACCES).
// An empty string, with errno ENOENT, when nothing is found.
std::string find_program(const char* name);

// Creates a new empty file (exclusive, mode 0600) in the directory of `beside`
// (the directory part of that path, "." when it has none); its name goes to name.
// Returns the open descriptor (close-on-exec), or -1 with errno set.
int make_temp_file_beside(const char* beside, std::string& name);

}  // namespace platform
