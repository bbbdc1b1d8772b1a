#include "platform/pipes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/io.h"

namespace platform {

int make_token_pipe(int fds[2]) { return pipe2(fds, O_CLOEXEC); }

bool ends_of_one_pipe(int a, int b) {
  struct stat sa {
  }, sb{};
  if (a < 0 || b < 0 || a == b) return false;
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  if (!S_ISFIFO(sa.st_mode) || !S_ISFIFO(sb.st_mode)) return false;
  if (sa.st_dev != sb.st_dev || sa.st_ino != sb.st_ino) return false;
  int fa = fcntl(a, F_GETFL), fb = fcntl(b, F_GETFL);
  return fa >= 0 && fb >= 0 && (fa & O_ACCMODE) == O_RDONLY && (fb & O_ACCMODE) == O_WRONLY;
}

int reopen_for_nonblocking_read(int fd) {
  char name[64];
  std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
  return open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

int open_fifo(const char* path, bool for_writing) {
  int fd = for_writing ? open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC)
                       : open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  // Writes of one token never fill the FIFO; they may block, reads never do.
  if (for_writing) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int set_nonblocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags < 0 ? -1 : fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

int set_inheritable(int fd, bool inherit) {
  int flags = fcntl(fd, F_GETFD);
  if (flags < 0) return -1;
  return fcntl(fd, F_SETFD, inherit ? flags & ~FD_CLOEXEC : flags | FD_CLOEXEC);
}

int read_byte_now(int fd, char* byte) {
  ssize_t n = read_some(fd, byte, 1);
  if (n == 1) return 1;
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  return -1;
}

void wait_readable(int a, int b) {
  struct pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  while (poll(p, 2, -1) < 0 && errno == EINTR) {
  }
}

void drain(int fd) {
  char bytes[64];
  while (read_some(fd, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace platform
