#include "tests/make_update/support.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/files.h"

namespace maketest {

testsupport::RunResult make(const testsupport::ScratchDir& dir, std::vector<std::string> args,
                            testsupport::RunOptions options) {
  if (options.timeout_seconds == 60) options.timeout_seconds = 30;
  return testsupport::run_make(dir, std::move(args), std::move(options));
}

Running start_make(const testsupport::ScratchDir& dir, const std::vector<std::string>& args,
                   const std::string& prelude) {
  std::string script = "ulimit -c 0; " + prelude +
                       " cd \"$1\" || exit 99; shift; "
                       "unset MAKEFLAGS MFLAGS MAKELEVEL MAKEFILES MAKE_SHELL COMSPEC OS2_SHELL; "
                       "exec \"$@\" > make.out 2> make.err";
  std::vector<std::string> words = {"sh", "-c", script, "sh", dir.path(),
                                    testsupport::program_path("make")};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // The signals reach make with their default handling, whatever ours is.
  for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) platform::set_signal_default(sig);
  Running r;
  r.pid = platform::start_program(platform::start_mode::session, "/bin/sh", argv.data(),
                                  platform::process_environment());
  return r;
}

bool wait_for_file(const std::string& path, const Running& r) {
  for (int i = 0; i < 3000; ++i) {
    if (platform::file_exists(path.c_str())) return true;
    platform::child_status st;
    if (platform::wait_for_child(r.pid, false, &st) == r.pid) return false;  // ended early
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

platform::child_status finish(const Running& r) {
  platform::child_status st;
  while (true) {
    pid_t w = platform::wait_for_child(r.pid, true, &st);
    if (w == r.pid || (w < 0 && errno != EINTR)) break;
  }
  return st;
}

std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
  std::vector<std::string> out;
  for (const std::string& line : testsupport::lines(text))
    if (line.find(part) != std::string::npos) out.push_back(line);
  return out;
}

}  // namespace maketest
