// Program start, children and signals.
//
// Programs start with posix_spawn; the overlay mode replaces the calling process
// (exec in place), so whoever waits for the caller sees the new program's status.
// A session start is a new session in the background.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

enum class start_mode {
  wait,     // run and wait: the child's exit status, or -1 when it cannot start
  no_wait,  // the child's process identifier at once, or -1
  overlay,  // replace this process; returns -1 only when the start failed
  session,  // like no_wait, in a new session of its own
};

// Starts the program at `path` (no search) with argv and envp (null-terminated).
// stdin_fd and stdout_fd, when not -1, become the child's standard input and output;
// every other descriptor marked close-on-exec stays with the parent.
// On failure -1 is returned with errno set.
pid_t start_program(start_mode mode, const char* path, char* const argv[], char* const envp[],
                    int stdin_fd = -1, int stdout_fd = -1);

// How a child ended.
struct child_status {
  pid_t pid = 0;
  int exit_code = 0;     // valid when signal == 0
  int signal = 0;        // the signal that ended it, or 0
  bool core_dumped = false;
};

// Waits for a child (pid, or any when pid is -1). Blocking or not.
// Returns the child's identifier, 0 when not blocking and none has ended,
// -1 with errno (EINTR when interrupted, ECHILD when there are no children).
pid_t wait_for_child(pid_t pid, bool block, child_status* status);

// Signal handling.
using signal_handler = void (*)(int);
// Installs handler for sig; returns true when the previous disposition was "ignore".
bool install_signal_handler(int sig, signal_handler handler, bool restart_calls = true);
void set_signal_ignored(int sig);
void set_signal_default(int sig);
// Ends the process with the given signal, as its default action would.
[[noreturn]] void raise_fatal_signal(int sig);
// The conventional text for a signal ("Interrupt", "Terminated"...).
const char* signal_text(int sig);
// Blocks or unblocks one signal for the process.
void block_signal(int sig, bool block);

// The process environment (null-terminated vector).
char** process_environment();

}  // namespace platform
