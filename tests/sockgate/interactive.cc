#include "tests/sockgate/interactive.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace sockgate_tests {
namespace {

[[noreturn]] void exec_child(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& env) {
  std::vector<char*> argv, envp;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) signal(sig, SIG_DFL);
  execve(program.c_str(), argv.data(), envp.data());
  dprintf(2, "cannot run %s: %s\n", program.c_str(), strerror(errno));
  _exit(127);
}

}  // namespace

conversation::~conversation() { close_now(); }

void conversation::close_now() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool conversation::read_more() {
  if (fd_ < 0) return false;
  pollfd p = {fd_, POLLIN, 0};
  int r;
  do r = poll(&p, 1, 60000);
  while (r < 0 && errno == EINTR);
  if (r <= 0) return false;
  char buf[4096];
  ssize_t n;
  do n = read(fd_, buf, sizeof buf);
  while (n < 0 && errno == EINTR);
  if (n <= 0) {  // the end, or EIO from a terminal whose far side closed
    ended_ = true;
    return false;
  }
  seen_.append(buf, static_cast<std::size_t>(n));
  return true;
}

bool conversation::expect(const std::string& text) {
  for (;;) {
    std::size_t at = seen_.find(text, matched_);
    if (at != std::string::npos) {
      matched_ = at + text.size();
      return true;
    }
    if (!read_more()) return false;
  }
}

bool conversation::read_to_end() {
  while (read_more()) {
  }
  return ended_;
}

void conversation::send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::vector<std::string> environment(const std::map<std::string, std::string>& set,
                                     const std::vector<std::string>& unset) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) env[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
  }
  for (const auto& name : unset) env.erase(name);
  for (const auto& [name, value] : set) env[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

started start_in_pty(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env) {
  started s;
  struct winsize size = {};
  size.ws_row = 24;
  size.ws_col = 80;
  s.pid = forkpty(&s.fd, nullptr, nullptr, &size);
  if (s.pid < 0) throw std::runtime_error("forkpty");
  if (s.pid == 0) exec_child(program, args, env);
  fcntl(s.fd, F_SETFD, FD_CLOEXEC);
  return s;
}

started start_with_pipe(const std::string& program, const std::vector<std::string>& args,
                        const std::vector<std::string>& env, int keep_fd) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  started s;
  s.pid = fork();
  if (s.pid < 0) throw std::runtime_error("fork");
  if (s.pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(p[1], 1);
    dup2(p[1], 2);
    if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
    exec_child(program, args, env);
  }
  close(p[1]);
  s.fd = p[0];
  return s;
}

int wait_status(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace sockgate_tests
