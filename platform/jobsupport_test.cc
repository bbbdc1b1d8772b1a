#include "platform/jobsupport.h"

#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/process.h"
#include "tests/support/harness.h"

namespace {

TEST(JobSupport, TouchKeepsContentsAndEmptiness) {
  testsupport::ScratchDir dir;
  dir.write("full", "abc");
  dir.write("empty", "");
  dir.touch("full", -100);
  dir.touch("empty", -100);
  platform::file_time before = platform::modification_time((dir / "full").c_str());
  const char* step = nullptr;
  ASSERT_EQ(platform::touch_by_rewrite((dir / "full").c_str(), &step), 0);
  ASSERT_EQ(platform::touch_by_rewrite((dir / "empty").c_str(), &step), 0);
  ASSERT_EQ(platform::touch_by_rewrite((dir / "new").c_str(), &step), 0);
  EXPECT_EQ(dir.read("full"), "abc");
  EXPECT_EQ(dir.read("empty"), "");
  EXPECT_TRUE(dir.exists("new"));
  EXPECT_GT(platform::modification_time((dir / "full").c_str()), before);
  EXPECT_EQ(platform::touch_by_rewrite((dir / "no/such/dir").c_str(), &step), -1);
  EXPECT_STREQ(step, "open");
}

TEST(JobSupport, HeldSignalsWaitForTheOutermostRelease) {
  static volatile sig_atomic_t seen;
  seen = 0;
  platform::install_signal_handler(SIGHUP, [](int) { seen = 1; });
  platform::hold_termination_signals(true);
  platform::hold_termination_signals(true);
  raise(SIGHUP);
  platform::hold_termination_signals(false);
  EXPECT_EQ(seen, 0);
  platform::hold_termination_signals(false);
  EXPECT_EQ(seen, 1);
  platform::set_signal_default(SIGHUP);
}

}  // namespace
