// The switches of make: one table drives the command-line parser, the MAKEFLAGS
// parser, the usage text and the MAKEFLAGS/MFLAGS passed to sub-makes.
#pragma once

#include <string>
#include <vector>

namespace mk {

// Settings changed by the switches (all 0 at start except job_slots and
// max_load_average).
extern int debug;
extern int environment_overrides;
extern int ignore_errors;
extern int keep_going;
extern int just_print;
extern int print_data_base;
extern int question;
extern int no_builtin_rules;
extern int silent;
extern int touch;
extern int print_version;
extern int print_directory;
extern int no_print_directory;
extern int warn_undefined_variables;
extern int print_usage_flag;
extern unsigned job_slots;          // 0: no limit
extern double max_load_average;     // -1: no limit

// String-list settings.
extern std::vector<std::string> directories;        // -C
extern std::vector<std::string> makefiles;          // -f
extern std::vector<std::string> include_directories;  // -I
extern std::vector<std::string> old_files;          // -o
extern std::vector<std::string> new_files;          // -W
// Non-switch arguments of the command line; the first is argv[0].
extern std::vector<std::string> other_args;

void parse_switches(int argc, char** argv, bool from_makeflags);
void parse_makeflags_switches(const char* name);
void build_makeflags(bool all_switches, bool for_makefiles);
void print_usage(bool bad);
// Every setting back to its value at start.
void switches_reset();

}  // namespace mk
