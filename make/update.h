// Bringing goals up to date: deciding from modification times what is out of date,
// walking dependencies (cycles dropped, intermediate files made only when needed),
// starting the command scripts, -n/-q/-t/-k handling and the --debug trace (one
// space of indentation per dependency depth, not capped).
#pragma once

#include <string>

#include "make/filetable.h"

namespace mk {

// -1: nothing remade; 0: something remade; else the update_status of the first
// goal that failed (1, or 2 when a command could not be started). For the goals
// (not the makefiles) 1 is kept only under -q, where it means "out of date"; any
// other failure gives 2, the status of every error. The chain is copied, not consumed. `makefiles`: the goals are the makefiles (one job at a time;
// -n, -q and -t apply only to makefiles named on the command line).
int update_goals(dep_record* goals, bool makefiles);
// Updates every entry of the file's double-colon chain (or the file alone).
int update_file(file_record* file, unsigned depth);
// One entry: its update_status once finished, 0 while commands still run.
int update_one_file(file_record* file, unsigned depth);
int check_dependency(file_record* file, unsigned depth, file_time target_time,
                     bool* must_remake);
void remake_target(file_record* file);
// The target's commands have all run (or none were needed).
void mark_file_finished(file_record* file);
// Sets the modification time to now, keeping the contents; 0 or 1 (reported).
int touch_target(file_record* file);
// The file's modification time, looked up now (search paths and -lNAME libraries
// when `search`) and stored in the record.
file_time file_mtime(file_record* file, bool search);
file_time path_mtime(const char* path);
// -lNAME as libNAME.a here, along the search paths, or in /lib, /usr/lib, /emx/lib.
bool find_library(std::string& name, file_time* time);

}  // namespace mk
