#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace platform {

pid_t start_program(start_mode mode, const char* path, char* const argv[], char* const envp[],
                    int stdin_fd, int stdout_fd) {
  if (mode == start_mode::overlay) {
    if (stdin_fd >= 0 && stdin_fd != 0) dup2(stdin_fd, 0);
    if (stdout_fd >= 0 && stdout_fd != 1) dup2(stdout_fd, 1);
    execve(path, argv, envp);
    return -1;
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  if (stdin_fd >= 0 && stdin_fd != 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  if (stdout_fd >= 0 && stdout_fd != 1) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);

  // The child starts with our ignored signals still ignored and every caught signal
  // back at its default (both as exec leaves them; the spawn itself never runs our
  // handlers in the child), and nothing blocked.
  sigset_t empty;
  sigemptyset(&empty);
  short flags = POSIX_SPAWN_SETSIGMASK;
  if (mode == start_mode::session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setflags(&attr, flags);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, path, &actions, &attr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  if (mode != start_mode::wait) return pid;

  child_status st;
  while (true) {
    pid_t w = wait_for_child(pid, true, &st);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) return -1;
  }
  return st.signal ? 128 + st.signal : st.exit_code;
}

pid_t wait_for_child(pid_t pid, bool block, child_status* status) {
  int wstatus = 0;
  pid_t w = waitpid(pid, &wstatus, block ? 0 : WNOHANG);
  if (w <= 0) return w;
  if (status) {
    status->pid = w;
    status->exit_code = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 0;
    status->signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    status->core_dumped = WIFSIGNALED(wstatus) && WCOREDUMP(wstatus);
  }
  return w;
}

bool install_signal_handler(int sig, signal_handler handler, bool restart_calls) {
  struct sigaction sa, old;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = restart_calls ? SA_RESTART : 0;
  sigaction(sig, &sa, &old);
  return old.sa_handler == SIG_IGN;
}

void set_signal_ignored(int sig) { signal(sig, SIG_IGN); }
void set_signal_default(int sig) { signal(sig, SIG_DFL); }

void raise_fatal_signal(int sig) {
  signal(sig, SIG_DFL);
  block_signal(sig, false);
  raise(sig);
  _exit(128 + sig);
}

const char* signal_text(int sig) { return strsignal(sig); }

void block_signal(int sig, bool block) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

char** process_environment() { return environ; }

}  // namespace platform
