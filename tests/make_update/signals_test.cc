// Interrupting a running make: the half-made target is deleted, the children are
// waited for, and make ends by the same signal (SIGQUIT: status 1). Each test waits
// for a file that the running command creates before it sends the signal, so the
// command is known to be writing its target.
#include <signal.h>

#include <cerrno>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/jobsupport.h"
#include "platform/process.h"
#include "tests/support/harness.h"

using testsupport::ScratchDir;

namespace {

struct Running {
  pid_t pid = -1;
};

// Starts make in dir, in a session (and so a process group) of its own, with its
// output in make.out and make.err. `prelude` runs in the shell first.
Running start_make(const ScratchDir& dir, const std::vector<std::string>& args,
                   const std::string& prelude = "") {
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

// Waits until the file exists (polling; no outcome depends on how long it takes).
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

const char* const writer_makefile =
    "out:\n"
    "\techo partial > $@; touch started; exec sleep 30\n"
    ".PRECIOUS: precious\n"
    "precious:\n"
    "\techo partial > $@; touch started; exec sleep 30\n";

struct Case {
  int sig;
  bool to_group;  // as a terminal would send it
};

TEST(MakeSignals, InterruptDeletesTheHalfMadeTargetAndEndsBySignal) {
  for (Case c : {Case{SIGINT, true}, Case{SIGTERM, false}, Case{SIGHUP, true}}) {
    ScratchDir dir;
    dir.write("Makefile", writer_makefile);
    Running r = start_make(dir, {"out"});
    ASSERT_GT(r.pid, 0);
    ASSERT_TRUE(wait_for_file(dir / "started", r)) << c.sig << dir.read("make.err");
    platform::send_signal(c.to_group ? -r.pid : r.pid, c.sig);
    platform::child_status st = finish(r);
    EXPECT_EQ(st.signal, c.sig) << st.exit_code;
    EXPECT_FALSE(dir.exists("out")) << c.sig;
    std::string description = c.sig == SIGINT ? "Interrupt" : c.sig == SIGTERM ? "Terminated" : "Hangup";
    EXPECT_EQ(dir.read("make.err"),
              "make: *** Deleting file `out'\nmake: *** [out] " + description + "\n")
        << c.sig;
    EXPECT_EQ(dir.read("make.out"), "echo partial > out; touch started; exec sleep 30\n");
  }
}

TEST(MakeSignals, QuitEndsWithStatusOneAfterTheSameCleanup) {
  ScratchDir dir;
  dir.write("Makefile", writer_makefile);
  Running r = start_make(dir, {"out"});
  ASSERT_TRUE(wait_for_file(dir / "started", r));
  platform::send_signal(-r.pid, SIGQUIT);
  platform::child_status st = finish(r);
  EXPECT_EQ(st.signal, 0);
  EXPECT_EQ(st.exit_code, 1);
  EXPECT_FALSE(dir.exists("out"));
  EXPECT_EQ(testsupport::lines(dir.read("make.err")).at(0), "make: *** Deleting file `out'");
}

TEST(MakeSignals, PreciousTargetIsKept) {
  ScratchDir dir;
  dir.write("Makefile", writer_makefile);
  Running r = start_make(dir, {"precious"});
  ASSERT_TRUE(wait_for_file(dir / "started", r));
  platform::send_signal(-r.pid, SIGINT);
  platform::child_status st = finish(r);
  EXPECT_EQ(st.signal, SIGINT);
  EXPECT_EQ(dir.read("precious"), "partial\n");
  EXPECT_EQ(dir.read("make.err"), "make: *** [precious] Interrupt\n");
}

TEST(MakeSignals, SignalIgnoredByTheParentStaysIgnored) {
  ScratchDir dir;
  dir.write("Makefile",
            "out:\n"
            "\ttouch started; while [ ! -f go ]; do sleep 0.01; done; echo done > $@\n");
  Running r = start_make(dir, {}, "trap '' INT;");
  ASSERT_TRUE(wait_for_file(dir / "started", r));
  platform::send_signal(r.pid, SIGINT);
  dir.write("go", "");
  platform::child_status st = finish(r);
  EXPECT_EQ(st.signal, 0);
  EXPECT_EQ(st.exit_code, 0) << dir.read("make.err");
  EXPECT_EQ(dir.read("out"), "done\n");
}

}  // namespace
