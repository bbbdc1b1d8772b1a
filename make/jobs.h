// Job control: the command scripts of targets run as children, up to the number of
// job slots at a time (-j), held back while the load is high (-l); finished children
// are collected, their failures reported, and the next line of a script started.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <string>
#include <vector>

namespace mk {

struct file_record;

// One running or waiting job.
struct child_record {
  child_record* next = nullptr;
  file_record* file = nullptr;
  char** environment = nullptr;              // built on the first start, reused
  std::vector<std::string> expanded_lines;   // every line, expanded for the target
  std::basic_string<unsigned char> flags_of_lines;  // the script's flags of each line
  unsigned next_line = 0;                    // index of the next line to take
  const char* line_rest = nullptr;           // rest of the current line, or null
  pid_t pid = 0;                             // 0 while a helper starts the program
  struct background_start* starting = nullptr;  // that start, until it is settled
  unsigned char line_flags = 0;              // flags of the line being run
  bool ignore_line_errors = false;
  bool has_real_stdin = false;
  bool targets_deleted = false;
  bool recursive_line = false;               // the line being run is recursive
};

extern child_record* children;      // running children
extern unsigned job_slots_used;
extern child_record* held_jobs;     // held while the load was high, last held first
extern volatile std::sig_atomic_t dead_children;
extern unsigned commands_started;   // command lines started (and printed) so far

// The `shell` function's child: set shell_function_pid to its process identifier
// and call reap_children(block) until shell_function_result is not 0. When it ends,
// shell_function_result becomes -1 (it could not run: exit code 127) or 1, and
// shell_function_pid goes back to 0.
extern pid_t shell_function_pid;
extern int shell_function_result;

// Waits for the programs that helpers are starting for the children on the chain, and
// gives each child its process identifier (0 when the start failed). Safe in the
// fatal-signal handler: it reports nothing and frees nothing.
void background_starts_finish_for_signal();

// Forgets the job slots' bookkeeping; only between runs, with no child running.
void jobs_reset();

void new_job(file_record* file);
// Whether the job has another (part of a) line to run; when not, the target is
// finished with status 0.
bool next_command(child_record* child);
// True when started (or finished at once), false when held for the load.
bool start_or_hold(child_record* child);
void start_held_jobs();
void start_command_line(child_record* child);
// Collect finished children; wait when `block` and none has finished; `error`
// says that the caller is already on an error path.
void reap_children(bool block, bool error);
void report_child_error(const char* target, int exit_code, int sig, bool core_dumped,
                        bool ignored);
void on_child_signal(int sig);
// The load average against -l; with no limit (below 0) never high.
bool load_is_high();
bool children_running();

// The description of a common signal by this system's number; null for one without
// (reported by number).
const char* signal_description(int sig);

}  // namespace mk
