// Sessions and process trees.
//
// A session start runs a program in a new session of its own (its own process group,
// no controlling terminal), in the background: the caller does not wait for it.
// Ending a process tree stops the root and every descendant first, so that none can
// start new ones or slip away to another parent, then kills them all.
#pragma once

#include <sys/types.h>

#include <initializer_list>

namespace platform {

// Starts the program NAME, found along PATH as any program is (see find_program),
// in a new background session with argv and envp (null-terminated). Its standard
// input, output and error are the descriptors given (all three must be open).
// Returns the child's identifier, or -1 with errno set when it cannot start.
pid_t start_session(const char* name, char* const argv[], char* const envp[], int stdin_fd,
                    int stdout_fd, int stderr_fd);

// Ends the process `root` and all of its descendants with SIGKILL; given the calling
// process itself, it ends every descendant and spares the caller. Safe to call from a
// signal handler: it uses only system calls and its own stack. Returns the number of
// processes ended (0 when root is already gone).
int end_process_tree(pid_t root);

// Waits until one of the signals, which the caller keeps blocked, arrives and returns
// it (taken: its handler does not run). -1 with errno on failure.
int wait_for_signal(std::initializer_list<int> signals);

// Makes the calling process the new parent of every descendant whose own parent ends
// first, so that end_process_tree(getpid()) still reaches them.
void adopt_orphaned_descendants();

// Whether an interpreter takes the OS/2 "/c" option: its file name without directory
// and extension is 4os2, cmd, 4dos or command, in any letter case. Every other one is a
// Unix-style shell, which takes "-c" and the command as one argument.
bool interpreter_takes_slash_c(const char* path);

}  // namespace platform
