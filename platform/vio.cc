#include "platform/vio.h"

#include "platform/io.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace platform {

namespace {

// The terminal is opened once, on first use, and stays open for the whole process:
// static objects write to it until the very end. -1 when there is none.
int screen_descriptor() {
  static const int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  return fd;
}


}  // namespace

int vio_write(const char* text, std::size_t length) {
  int fd = screen_descriptor();
  return write_all(fd >= 0 ? fd : STDERR_FILENO, text, length);
}

void beep(unsigned frequency_hz, unsigned duration_ms) {
  int fd = screen_descriptor();
  if (fd >= 0) {
    write_all(fd, "\a", 1);
    return;
  }
  char note[64];
  int n = snprintf(note, sizeof note, "beep: %u Hz, %u ms\n", frequency_hz, duration_ms);
  write_all(STDERR_FILENO, note, static_cast<std::size_t>(n));
}

}  // namespace platform
