// Reads and writes of descriptors: the one pair that goes on after an interruption by
// a signal (and, for writes, after a short write), and the faults a test can inject
// into them so that the error paths of a full disk, a failing device, an interrupted
// call or a short read run in every test run.
//
// Faults are off unless asked for: in-process with set_io_faults, or for a program a
// test starts with the environment variable TOOLSET_IO_FAULTS, read as it loads:
// a comma-separated list of
//   interrupt   every read and write is first interrupted once (EINTR)
//   short       reads and writes move one byte at a time
//   eio@N       writes fail with EIO once N bytes went out
//   enospc@N    writes fail with ENOSPC (a full disk) once N bytes went out
// Standard error is never touched, so that the report of the failure gets out.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace platform {

// One read, repeated while interrupted: the bytes read, 0 at the end, or -1 with errno.
ssize_t read_some(int fd, void* buffer, std::size_t n);
// Reads until n bytes arrived or the input ended: the count, or -1 with errno.
ssize_t read_full(int fd, void* buffer, std::size_t n);
// Writes all n bytes, going on after short writes and interruptions; a write that keeps
// taking nothing gives up after 1000 tries (ENOSPC), so a device that never takes the
// data cannot hang the program. 0 when all went out, else the error number; *written,
// when asked for, is the number of bytes that went out before the failure.
int write_all(int fd, const void* data, std::size_t n, std::size_t* written = nullptr);

struct io_faults {
  bool interrupt = false;
  bool short_transfers = false;
  long long eio_after = -1;     // -1: never
  long long enospc_after = -1;  // -1: never
};
// Replaces the faults in force (for tests; not while other threads read or write).
void set_io_faults(const io_faults& faults);
// The faults TOOLSET_IO_FAULTS names; false when the text is not understood.
bool parse_io_faults(const char* text, io_faults* faults);

}  // namespace platform
