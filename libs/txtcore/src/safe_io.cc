// Reads and writes that survive interruption by a signal.
//
// full_write repeats a write that reports 0 bytes written; that is bounded: after
// 1000 such writes in a row it gives up with -1 (errno ENOSPC), so a device that
// never takes the data cannot hang the program.
#include <errno.h>
#include <unistd.h>

#include "platform/io.h"
#include "txtcore/txtcore.h"

extern "C" int safe_read(int fd, void* buf, int n) {
  if (n <= 0) return n;
  return static_cast<int>(platform::read_some(fd, buf, static_cast<std::size_t>(n)));
}

extern "C" int full_write(int fd, const void* buf, int n) {
  if (n <= 0) return 0;
  if (int err = platform::write_all(fd, buf, static_cast<std::size_t>(n))) {
    errno = err;
    return -1;
  }
  return n;
}
