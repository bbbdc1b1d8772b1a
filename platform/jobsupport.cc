#include "platform/jobsupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/io.h"

namespace platform {

int send_signal(pid_t pid, int sig) { return kill(pid, sig); }

pid_t peek_ended_child(bool block) {
  siginfo_t info;
  info.si_pid = 0;
  if (waitid(P_ALL, 0, &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) != 0) return -1;
  return info.si_pid;
}

namespace {
int hold_depth = 0;

sigset_t termination_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGQUIT);
  sigaddset(&set, SIGTERM);
  return set;
}
}  // namespace

void hold_termination_signals(bool hold) {
  sigset_t set = termination_signals();
  if (hold) {
    if (hold_depth++ == 0) sigprocmask(SIG_BLOCK, &set, nullptr);
  } else if (hold_depth > 0 && --hold_depth == 0) {
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
  }
}

pid_t start_exited_child(int status) {
  pid_t pid = fork();
  if (pid == 0) _exit(status);
  return pid;
}

int touch_by_rewrite(const char* path, const char** failed_step) {
  const char* step = "open";
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    *failed_step = step;
    return -1;
  }
  struct stat st;
  char byte = '\0';
  if (fstat(fd, &st) != 0) {
    step = "fstat";
  } else if (read_some(fd, &byte, 1) < 0) {
    step = "read";
  } else if (lseek(fd, 0, SEEK_SET) != 0) {
    step = "lseek";
  } else if (const int err = write_all(fd, &byte, 1)) {
    errno = err;
    step = "write";
  } else {
    step = nullptr;
  }
  if (step) {
    int e = errno;
    close(fd);
    errno = e;
    *failed_step = step;
    return -1;
  }
  if (st.st_size == 0) {
    // The write made the empty file one byte long: empty it again.
    close(fd);
    fd = open(path, O_RDWR | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      *failed_step = "open";
      return -1;
    }
  }
  close(fd);
  return 0;
}

}  // namespace platform
