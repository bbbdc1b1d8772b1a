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
#include "tests/make_update/support.h"

using maketest::finish;
using maketest::Running;
using maketest::start_make;
using maketest::wait_for_file;
using testsupport::ScratchDir;

namespace {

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
