// Local stream sockets named as on OS/2: a name "\socket\NAME" is the file NAME in a
// private directory (mode 0700, owned by the user) of the user's runtime directory, so
// no other user can reach, replace or connect to it.
//
// The runtime directory is $XDG_RUNTIME_DIR when it names a directory of ours that only
// we can enter; otherwise a directory "os2-runtime-UID" that we make (mode 0700) in
// $TMPDIR or /tmp. A directory found in the way that another user owns, that is a link,
// or that others may enter, is refused (EPERM) rather than used.
// The loopback socket option of the OS/2 stack has no counterpart here: local sockets
// never leave the machine.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace platform {

// The user's runtime directory, made when it is missing; empty with errno on failure.
std::string runtime_directory();

// The file that stands for the socket name NAME; its directory is made when missing.
// Empty with errno on failure.
std::string socket_path(const char* name);

// A connected pair of local stream sockets, made through a listening socket bound at
// the name NAME, which is removed again once the pair is connected. `own` is marked
// close-on-exec; `child` is inherited by programs started later, to be handed to one.
// A path longer than a socket address holds is still used, through the directory.
// Returns 0, or -1 with errno set and nothing left open (ENAMETOOLONG for a NAME
// that does not fit at all).
int open_socket_pair(const char* name, int* own, int* child);

// Sends up to n bytes (never raising SIGPIPE: a closed peer is an error, EPIPE).
// Returns the number sent or -1 with errno.
ssize_t socket_send(int fd, const void* data, std::size_t n);
// Receives up to n bytes: the number received, 0 when the peer closed, -1 with errno
// (EINTR when a caught signal came first, so that the caller may look at its flags).
// Without `wait`, -1 with EAGAIN when nothing is there yet.
ssize_t socket_receive(int fd, void* data, std::size_t n, bool wait = true);
// Closes a socket handle; -1 is ignored.
void close_socket(int fd);
// Whether the descriptor is an open socket.
bool is_socket(int fd);

}  // namespace platform
