// Pipes and FIFOs shared between processes: the job tokens of a recursive build.
//
// Every descriptor made or opened here is close-on-exec; set_inheritable lets the
// programs started next inherit one. The read side of a shared pipe is opened again
// privately (through /proc/self/fd), so that it can be non-blocking without changing
// the blocking mode that the other processes sharing the pipe see.
#pragma once

namespace platform {

// A new pipe, both ends close-on-exec. 0, or -1 with errno.
int make_token_pipe(int fds[2]);

// True when r and w are open descriptors of one pipe or FIFO, r its read end and w
// its write end.
bool ends_of_one_pipe(int r, int w);

// A private, non-blocking, close-on-exec read descriptor for the pipe or FIFO that fd
// reads from, or -1 with errno.
int reopen_for_nonblocking_read(int fd);

// Opens a FIFO by name: for reading (non-blocking) or for writing (blocking); anything
// but a FIFO is refused (EINVAL). The descriptor is close-on-exec, or -1 with errno.
int open_fifo(const char* path, bool for_writing);

// Makes writes to fd fail with EAGAIN instead of blocking. 0, or -1.
int set_nonblocking(int fd);

// Marks fd to be inherited by the programs started from now on (or not). 0, or -1.
int set_inheritable(int fd, bool inherit);

// Reads one byte without blocking: 1 when one was read, 0 when none was there,
// -1 on an error (errno set) or at the end of the data.
int read_byte_now(int fd, char* byte);

// (Writing all of a buffer: write_all in platform/io.h.)

// Waits until one of the two descriptors has data to read (or its writers are gone).
void wait_readable(int a, int b);

// Reads whatever is there without blocking and throws it away.
void drain(int fd);

}  // namespace platform
