#include "tests/support/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

extern char** environ;

namespace testsupport {
namespace {

std::vector<std::string> build_environment(const RunOptions& options) {
  std::map<std::string, std::string> env;
  if (!options.clean_env) {
    for (char** e = environ; *e; ++e) {
      const char* eq = std::strchr(*e, '=');
      if (!eq) continue;
      env[std::string(*e, eq - *e)] = eq + 1;
    }
  }
  for (const auto& name : options.env_unset) env.erase(name);
  for (const auto& [name, value] : options.env_set) env[name] = value;
  std::vector<std::string> out;
  out.reserve(env.size());
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

struct ChildSetup {
  std::vector<std::string> argv;
  std::vector<std::string> env;
  std::string program;
  std::string cwd;
};

ChildSetup make_child(const std::string& program, const RunOptions& options) {
  ChildSetup child;
  child.program = program;
  child.argv.push_back(options.argv0 ? *options.argv0 : program);
  for (const auto& a : options.args) child.argv.push_back(a);
  child.env = build_environment(options);
  child.cwd = options.cwd;
  return child;
}

[[noreturn]] void exec_child(const ChildSetup& child) {
  std::vector<char*> argv, envp;
  for (const auto& a : child.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : child.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // The child starts with default signal dispositions and nothing blocked.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) signal(sig, SIG_DFL);
  if (!child.cwd.empty() && chdir(child.cwd.c_str()) != 0) {
    dprintf(2, "harness: chdir %s: %s\n", child.cwd.c_str(), strerror(errno));
    _exit(127);
  }
  execve(child.program.c_str(), argv.data(), envp.data());
  dprintf(2, "harness: exec %s: %s\n", child.program.c_str(), strerror(errno));
  _exit(127);
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

int decode_status(int wstatus, RunResult& result) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) {
    result.signal = WTERMSIG(wstatus);
    return 128 + result.signal;
  }
  return -1;
}

// Pumps data between the parent and the child's descriptors until the outputs close,
// then waits for the child. Kills it when the time is up.
void pump(pid_t pid, int in_fd, const std::string& input, int out_fd, int err_fd, int timeout_s,
          RunResult& result) {
  size_t written = 0;
  if (in_fd >= 0) set_nonblocking(in_fd);
  if (out_fd >= 0) set_nonblocking(out_fd);
  if (err_fd >= 0) set_nonblocking(err_fd);
  if (in_fd >= 0 && input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  char buf[65536];
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    int out_i = -1, err_i = -1, in_i = -1;
    if (out_fd >= 0) { fds[n] = {out_fd, POLLIN, 0}; out_i = n++; }
    if (err_fd >= 0) { fds[n] = {err_fd, POLLIN, 0}; err_i = n++; }
    if (in_fd >= 0) { fds[n] = {in_fd, POLLOUT, 0}; in_i = n++; }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    int r = poll(fds, n, static_cast<int>(left));
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    auto drain = [&](int& fd, int idx, std::string& into) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = read(fd, buf, sizeof buf);
      if (got > 0) {
        into.append(buf, got);
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        close(fd);
        fd = -1;
      }
    };
    drain(out_fd, out_i, result.out);
    drain(err_fd, err_i, result.err);
    if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = write(in_fd, input.data() + written, input.size() - written);
      if (put > 0) written += put;
      if (put < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
      if (written >= input.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  if (out_fd >= 0) close(out_fd);
  if (err_fd >= 0) close(err_fd);
  int wstatus = 0;
  while (true) {
    pid_t w = waitpid(pid, &wstatus, result.timed_out ? 0 : WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) return;
    if (w == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        result.timed_out = true;
        kill(pid, SIGKILL);
      } else {
        usleep(1000);
      }
    }
  }
  result.status = decode_status(wstatus, result);
}

std::atomic<unsigned> scratch_counter{0};

std::string scratch_root() {
  const char* env = std::getenv("TOOLSET_SCRATCH_DIR");
  return env && *env ? env : TOOLSET_DEFAULT_SCRATCH_DIR;
}

std::string sanitize(std::string s) {
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
  return s;
}

}  // namespace

std::string program_path(const std::string& name) { return std::string(TOOLSET_BIN_DIR) + "/" + name; }

std::string source_path(const std::string& relative) {
  return std::string(TOOLSET_SOURCE_DIR) + "/" + relative;
}

RunResult run(const std::string& program, const RunOptions& options) {
  ChildSetup child = make_child(program, options);
  int in[2] = {-1, -1}, out[2], err[2];
  if (options.stdin_data && pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    if (options.stdin_data) {
      dup2(in[0], 0);
    } else {
      int devnull = open("/dev/null", O_RDONLY);
      dup2(devnull, 0);
    }
    dup2(out[1], 1);
    dup2(err[1], 2);
    exec_child(child);
  }
  if (options.stdin_data) close(in[0]);
  close(out[1]);
  close(err[1]);
  // A child that stops reading its input must not kill us with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  RunResult result;
  pump(pid, options.stdin_data ? in[1] : -1, options.stdin_data ? *options.stdin_data : "", out[0],
       err[0], options.timeout_seconds, result);
  return result;
}

RunResult run_in_pty(const std::string& program, const RunOptions& options) {
  ChildSetup child = make_child(program, options);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty");
  if (pid == 0) exec_child(child);
  signal(SIGPIPE, SIG_IGN);
  RunResult result;
  std::string input = options.stdin_data.value_or("");
  // The master is both ends: write the input, then read until the slave side closes.
  if (!input.empty()) {
    size_t done = 0;
    while (done < input.size()) {
      ssize_t put = write(master, input.data() + done, input.size() - done);
      if (put <= 0) break;
      done += put;
    }
  }
  int dup_master = dup(master);
  pump(pid, -1, "", master, -1, options.timeout_seconds, result);
  close(dup_master);
  return result;
}

RunResult run_make(const ScratchDir& dir, std::vector<std::string> args, RunOptions options) {
  options.args = std::move(args);
  options.cwd = dir.path();
  for (const char* name : {"MAKEFLAGS", "MFLAGS", "MAKELEVEL", "MAKEFILES", "MAKEOVERRIDES", "VPATH",
                           "MAKE_SHELL", "COMSPEC", "OS2_SHELL", "CC", "CFLAGS", "CPPFLAGS", "LDFLAGS",
                           "TARGET_ARCH", "LOADLIBES", "LDLIBS", "AR", "ARFLAGS"})
    options.env_unset.push_back(name);
  return run(program_path("make"), options);
}

RunResult run_make(const ScratchDir& dir, std::vector<std::string> args,
                   std::map<std::string, std::string> env) {
  RunOptions options;
  options.env_set = std::move(env);
  return run_make(dir, std::move(args), std::move(options));
}

ScratchDir::ScratchDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? sanitize(std::string(info->test_suite_name()) + "." + info->name()) : "scratch";
  path_ = scratch_root() + "/" + name + "-" + std::to_string(getpid()) + "-" +
          std::to_string(scratch_counter++);
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  if (std::getenv("TOOLSET_KEEP_SCRATCH")) return;
  std::error_code ec;
  // Make everything writable again so that tests of read-only files clean up too.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink()) chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path_, ec);
}

void ScratchDir::write(const std::string& relative, const std::string& contents, int mode) const {
  std::filesystem::path p = path_ + "/" + relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << contents;
  f.close();
  chmod(p.c_str(), mode);
}

std::string ScratchDir::read(const std::string& relative) const { return read_file(path_ + "/" + relative); }

bool ScratchDir::exists(const std::string& relative) const {
  struct stat st;
  return lstat((path_ + "/" + relative).c_str(), &st) == 0;
}

void ScratchDir::mkdir(const std::string& relative) const {
  std::filesystem::create_directories(path_ + "/" + relative);
}

void ScratchDir::touch(const std::string& relative, long offset_seconds) const {
  std::string p = path_ + "/" + relative;
  if (!exists(relative)) write(relative, "");
  struct timeval now;
  gettimeofday(&now, nullptr);
  struct timeval tv[2] = {now, now};
  tv[0].tv_sec += offset_seconds;
  tv[1].tv_sec += offset_seconds;
  utimes(p.c_str(), tv);
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::string::size_type start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    if (nl == std::string::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

}  // namespace testsupport
