// The process-wide records of make and the one call that puts them all back as they are
// at start.
//
// A run of make keeps its state in records that live for the whole process, each owned
// by one module (which alone changes it and offers its own reset):
//
//   file table, special targets' switches   filetable   file_table_reset
//   variable sets (global, pattern)         vars        variables_reset
//   pattern rules and their limits          rules       pattern_rules_reset
//   directory cache                         dircache    directory_cache_reset
//   vpath entries and VPATH                 searchpath  vpath_reset
//   switches                                switches    switches_reset
//   job slots, children, held jobs          jobs        jobs_reset
//   conditionals, makefiles read, -I path   reader      reader_reset
//   goals, .DEFAULT, the default goal       startup     goals_reset
//   the reading position, the sub-make level          (reset here)
//
// What a reset forgets may stay allocated (records reached from pointers a caller may
// still hold stay valid), so resetting often costs memory, never correctness. Settings
// that a harness chooses once for the process (program_name, exit_program_hook,
// shell_function_disabled, the wildcard directory operations) are left alone.
#pragma once

namespace mk {

// Puts every record above back as it is at start. Only between runs: no child running,
// no makefile being read, no expansion under way.
void reset_make_state();

}  // namespace mk
