#include "tests/support/harness.h"

#include <gtest/gtest.h>

using namespace testsupport;

TEST(Harness, RunsWithArgumentsEnvironmentDirectoryAndInput) {
  ScratchDir dir;
  RunOptions o;
  o.args = {"-c", "pwd; echo \"$GREETING\"; cat; echo oops >&2; exit 3"};
  o.env_set = {{"GREETING", "hi"}};
  o.cwd = dir.path();
  o.stdin_data = "typed\n";
  RunResult r = run("/bin/sh", o);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, dir.path() + "\nhi\ntyped\n");
  EXPECT_EQ(r.err, "oops\n");
}

TEST(Harness, ReportsSignalsAndCleanEnvironment) {
  RunOptions o;
  o.args = {"-c", "echo \"[$HOME]\"; kill -TERM $$"};
  o.clean_env = true;
  RunResult r = run("/bin/sh", o);
  EXPECT_EQ(r.out, "[]\n");
  EXPECT_EQ(r.signal, 15);
  EXPECT_EQ(r.status, 128 + 15);
}

TEST(Harness, PseudoTerminalIsATerminal) {
  RunOptions o;
  o.args = {"-c", "if [ -t 0 ] && [ -t 1 ]; then echo tty; else echo notty; fi"};
  RunResult r = run_in_pty("/bin/sh", o);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("tty"), std::string::npos);
  EXPECT_EQ(r.out.find("notty"), std::string::npos);
}

TEST(Harness, ScratchFilesAndLines) {
  ScratchDir dir;
  dir.write("a/b.txt", "one\ntwo\n");
  EXPECT_TRUE(dir.exists("a/b.txt"));
  EXPECT_EQ(dir.read("a/b.txt"), "one\ntwo\n");
  EXPECT_EQ(lines(dir.read("a/b.txt")), (std::vector<std::string>{"one", "two"}));
}
