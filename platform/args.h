// Argument-vector expansion done for a program before its own logic runs.
//
// An argument "@FILE" is replaced by the lines of FILE; a line holding wildcard
// characters (* ? [) is replaced by the names it matches, or stays as it is when it
// matches nothing. An unreadable FILE leaves "@FILE" as it is. Arguments given
// directly are not wildcard-expanded again: the POSIX shell that started the program
// already did, and their quoting is lost by then.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The expanded vector of the given arguments (argv[0] included, unchanged).
std::vector<std::string> expand_arguments(int argc, char** argv, bool wildcards_in_files = true);

// Replaces argc/argv in place by the expanded vector. The new strings live for the
// rest of the process. argv[argc] stays a null pointer.
void expand_arguments_in_place(int* argc, char*** argv, bool wildcards_in_files = true);

// The start-up of a utility: expands the argument vector in place (as above) and
// gives the program name, the first argument ("" when there is none).
const char* start_utility(int* argc, char*** argv, bool wildcards_in_files = true);

}  // namespace platform
