#include "platform/output.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {

int first_output_error = 0;
bool finished = false;
int finish_result = 0;

std::string exit_prefix;
std::string exit_what = "write error";
int exit_status = 1;
bool exit_check_registered = false;
bool write_error_reported = false;  // the program has said so itself

// Why writes to the descriptor fail, when nobody kept the error number.
int failure_of(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & POLLERR)) return EPIPE;
  } else if (S_ISCHR(st.st_mode)) {
    if (major(st.st_rdev) == 1 && minor(st.st_rdev) == 7) return ENOSPC;  // /dev/full
  } else if (S_ISREG(st.st_mode)) {
    struct statvfs vfs;
    if (fstatvfs(fd, &vfs) == 0 && vfs.f_bavail == 0) return ENOSPC;
  }
  return EIO;
}

void check_at_exit() {
  // A program that checked standard output itself, or reported a write error, has
  // chosen its status already.
  if (finished || write_error_reported) return;
  const int err = finish_standard_output();
  if (err == 0) return;
  report_write_error(exit_prefix.c_str(), err, exit_what.c_str());
  _exit(exit_status);
}

}  // namespace

bool flush_output(std::FILE* stream) {
  errno = 0;
  const bool flushed = std::fflush(stream) == 0;
  const int err = errno;
  if (flushed && !std::ferror(stream)) return true;
  // A flush that failed says why; an earlier failure left only the stream's flag.
  if (stream == stdout) note_output_error(!flushed && err ? err : failure_of(1));
  return false;
}

void note_output_error(int err) {
  if (first_output_error == 0) first_output_error = err;
}

int finish_standard_output() {
  if (finished) return finish_result;
  finished = true;
  flush_output(stdout);
  const bool failed_before = first_output_error != 0;
  if (close(1) != 0 && errno != EINTR) {
    // Closed before the program started: a failure only when something was written
    // (which then failed already).
    if (errno != EBADF || failed_before) note_output_error(errno);
  }
  // Anything still written to the stream goes nowhere, never to a file opened later.
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd >= 0 && null_fd != 1) {
    dup2(null_fd, 1);
    close(null_fd);
  }
  std::clearerr(stdout);
  finish_result = first_output_error;
  return finish_result;
}

void report_write_error(const char* prefix, int err, const char* what) {
  std::fprintf(stderr, "%s%s: %s\n", prefix, what, std::strerror(err));
  std::fflush(stderr);
  write_error_reported = true;
}

void check_standard_output_at_exit(const char* prefix, int failure_status, const char* what) {
  exit_prefix = prefix;
  exit_what = what;
  exit_status = failure_status;
  if (!exit_check_registered) {
    exit_check_registered = true;
    std::atexit(check_at_exit);
  }
}

void write_error_exit(const char* prefix, int err, int status) {
  report_write_error(prefix, err);
  std::exit(status);
}

}  // namespace platform
