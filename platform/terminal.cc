#include "platform/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/io.h"

namespace platform {
namespace {

// The settings to put back, and the terminal they belong to (-1: none changed).
struct termios saved_settings;
std::atomic<int> key_input_fd{-1};

void restore_at_exit() { end_key_input(); }

}  // namespace

bool is_terminal(int fd) { return isatty(fd) == 1; }

int begin_key_input(int fd) {
  struct termios t;
  if (tcgetattr(fd, &t) != 0) return -1;
  if (key_input_fd.load() < 0) {
    saved_settings = t;
    static bool registered = false;
    if (!registered) {
      registered = true;
      std::atexit(restore_at_exit);
    }
  }
  t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &t) != 0) return -1;
  key_input_fd.store(fd);
  return 0;
}

ssize_t read_key(int fd, unsigned char* key) { return read_some(fd, key, 1); }

void end_key_input() {
  int fd = key_input_fd.exchange(-1);
  if (fd >= 0) tcsetattr(fd, TCSANOW, &saved_settings);
}

int open_console(int flags) {
  int fd = open("/dev/tty", flags | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) fd = open("/dev/null", flags | O_CLOEXEC);
  return fd;
}

pid_t start_in_pseudo_terminal(const char* path, char* const argv[], char* const envp[], int rows,
                               int cols, int* master) {
  *master = -1;
  int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0) return -1;
  char slave[128];
  if (grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, slave, sizeof slave) != 0) {
    int saved = errno;
    close(m);
    errno = saved;
    return -1;
  }
  struct winsize size = {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  ioctl(m, TIOCSWINSZ, &size);

  // The child reports a failed start through this pipe; a successful exec closes it.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    int saved = errno;
    close(m);
    errno = saved;
    return -1;
  }
  pid_t pid = fork();
  if (pid < 0) {
    int saved = errno;
    close(m);
    close(report[0]);
    close(report[1]);
    errno = saved;
    return -1;
  }
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    int fd = -1;
    if (setsid() >= 0 && (fd = open(slave, O_RDWR)) >= 0) {
      ioctl(fd, TIOCSCTTY, 0);
      dup2(fd, 0);
      dup2(fd, 1);
      dup2(fd, 2);
      if (fd > 2) close(fd);
      execve(path, argv, envp);
    }
    int err = errno;
    write_all(report[1], &err, sizeof err);
    _exit(127);
  }
  close(report[1]);
  int err = 0;
  const ssize_t n = read_full(report[0], &err, sizeof err);
  close(report[0]);
  if (n == sizeof err) {
    close(m);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    errno = err;
    return -1;
  }
  *master = m;
  return pid;
}

}  // namespace platform
