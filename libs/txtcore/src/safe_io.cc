// Reads and writes that survive interruption by a signal.
//
// full_write repeats a write that reports 0 bytes written; that is bounded: after
// 1000 such writes in a row it gives up with -1 (errno ENOSPC), so a device that
// never takes the data cannot hang the program.
#include <errno.h>
#include <unistd.h>

#include "txtcore/txtcore.h"

extern "C" int safe_read(int fd, void* buf, int n) {
  if (n <= 0) return n;
  ssize_t r;
  do {
    r = read(fd, buf, static_cast<size_t>(n));
  } while (r < 0 && errno == EINTR);
  return static_cast<int>(r);
}

extern "C" int full_write(int fd, const void* buf, int n) {
  const char* p = static_cast<const char*>(buf);
  int total = 0;
  int zero_writes = 0;
  while (total < n) {
    const ssize_t w = write(fd, p + total, static_cast<size_t>(n - total));
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (w == 0) {
      if (++zero_writes >= 1000) {
        errno = ENOSPC;
        return -1;
      }
      continue;
    }
    zero_writes = 0;
    total += static_cast<int>(w);
  }
  return total;
}
