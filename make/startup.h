// The main sequence of make, the version banner and the data-base listing.
#pragma once

#include <cstdio>
#include <string>

namespace mk {

struct file_record;
struct dep_record;

int main_sequence(int argc, char** argv, char** envp);

// The directory after all -C changes (empty with starting_directory_known false
// when it could not be read).
extern std::string starting_directory;
extern bool starting_directory_known;

extern file_record* default_file;        // .DEFAULT
extern file_record* default_goal_file;   // the first target of the makefiles
extern dep_record* goals;
// Forgets the goals, .DEFAULT and the default goal.
void goals_reset();


// Enters a name given on the command line (goal, -o, -W): ~ expanded, "./" stripped.
file_record* enter_command_line_file(const std::string& name);

}  // namespace mk
