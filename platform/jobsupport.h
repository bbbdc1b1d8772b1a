// Services that job control and the update engine need beyond program start:
// signalling children, masking the termination signals around the updates of the
// child chain, and touching a file by rewriting its first byte (which keeps its
// contents). (Closing and removing files: platform/files.h.)
#pragma once

#include <sys/types.h>

namespace platform {

// Sends sig to one process (pid > 0) or to a process group (pid < 0). 0 or -1 with errno.
int send_signal(pid_t pid, int sig);

// Waits (or, without block, only looks) for any child to end, leaving it to be
// collected by wait_for_child: the identifier of an ended child, 0 when none has
// ended (not blocking), -1 with errno (EINTR, ECHILD).
pid_t peek_ended_child(bool block);

// Blocks (or unblocks) SIGHUP, SIGINT, SIGQUIT and SIGTERM together, so that their
// handler never sees a half-updated record chain. Nested calls are counted: only the
// outermost unblock lets the signals through.
void hold_termination_signals(bool hold);

// A child that ends at once with the given exit status, so that a command that could
// not be started is collected and reported like one that ran; its identifier, or -1.
pid_t start_exited_child(int status);

// Sets a file's modification time to now by reading its first byte and writing it
// back; a missing file is created (mode 0666 less the umask) and an empty file stays
// empty. Returns 0, or -1 with errno set and *failed_step naming the call that failed
// ("open", "fstat", "read", "lseek", "write").
int touch_by_rewrite(const char* path, const char** failed_step);

}  // namespace platform
