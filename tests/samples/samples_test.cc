// Black-box tests of the samples: the order of library start-up, static construction
// and destruction and program output, under a pseudo-terminal and with no terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/harness.h"

using testsupport::run;
using testsupport::run_in_pty;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::ScratchDir;

namespace {

const char* const setsid_path = "/usr/bin/setsid";

// Runs a program in a session of its own, so it has no controlling terminal.
RunResult run_without_terminal(const std::string& program, std::vector<std::string> args = {}) {
  RunOptions o;
  o.args = {"--wait", program};
  o.args.insert(o.args.end(), args.begin(), args.end());
  return run(setsid_path, o);
}

// What a terminal shows, less the carriage returns that it adds and the text has.
std::string without_cr(std::string text) {
  std::erase(text, '\r');
  return text;
}

const std::string sampuse3_screen =
    "vio constructor called: DLL1\r\n"
    "vio constructor called: DLL2\r\n"
    "vio constructor called: static1\r\n"
    "vio constructor called: static2\r\n"
    "vio constructor called: main1\r\n"
    "vio constructor called: main2\r\n"
    "This is sampuse3\r\n"
    "vio destructor called: main2\r\n"
    "vio destructor called: main1\r\n"
    "vio destructor called: static2\r\n"
    "vio destructor called: static1\r\n"
    "vio destructor called: DLL2\r\n"
    "vio destructor called: DLL1\r\n";

TEST(Samples, Sampuse3WritesToTheScreenInOrder) {
  ASSERT_EQ(access(setsid_path, X_OK), 0) << "setsid (util-linux) is needed";
  // On a terminal, with standard output sent to a file: the file stays empty.
  ScratchDir d;
  RunOptions o;
  o.args = {"-c", "\"$1\" > \"$2\"; echo \"status $?\"", "sh",
            testsupport::program_path("sampuse3"), d / "out"};
  RunResult tty = run_in_pty("/bin/sh", o);
  EXPECT_EQ(tty.status, 0);
  EXPECT_EQ(without_cr(tty.out), without_cr(sampuse3_screen) + "status 0\n");
  EXPECT_EQ(d.read("out"), "");

  // Without a terminal the screen is standard error, byte for byte.
  RunResult none = run_without_terminal(testsupport::program_path("sampuse3"));
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, sampuse3_screen);
}

TEST(Samples, Samplib1SoundsOnLoadAndUnload) {
  RunResult none = run_without_terminal(LOAD_LIBRARY, {SAMPLIB1, "hello", "you"});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "hello you!\n");
  EXPECT_EQ(none.err, "beep: 400 Hz, 200 ms\nbeep: 1600 Hz, 200 ms\n");

  RunOptions o;
  o.args = {SAMPLIB1, "hello", "you"};
  RunResult tty = run_in_pty(LOAD_LIBRARY, o);
  EXPECT_EQ(tty.status, 0);
  EXPECT_EQ(without_cr(tty.out), "\ahello you!\n\a");
}

TEST(Samples, LibrariesExportOnlyTheirEntries) {
  struct {
    const char* library;
    std::vector<std::string> yes, no;
  } cases[] = {
      {SAMPLIB1, {"hello"}, {"_ZN12_GLOBAL__N_19init_termEm", "_ZN8platform4beepEjj"}},
      {SAMPLIB3, {"_ZN3vioC1EPKc", "_ZN3vioC1Ev", "_ZN3vioD1Ev", "_ZN3vio5writeEPKc"},
       {"_ZN8platform9vio_writeEPKcm"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {c.library};
    std::string expected;
    for (const std::string& name : c.yes) {
      args.push_back("?" + name);
      expected += name + " yes\n";
    }
    for (const std::string& name : c.no) {
      args.push_back("?" + name);
      expected += name + " no\n";
    }
    RunResult r = run_without_terminal(LOAD_LIBRARY, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
  }
}

TEST(Samples, Sampuse4AndHello) {
  struct {
    const char* program;
    std::string out;
  } cases[] = {
      {"sampuse4", "This is sampuse4.exe\nsamplib4: test routine called\n"},
      {"hello", "hello\n"},
  };
  for (const auto& c : cases) {
    RunResult r = run(testsupport::program_path(c.program));
    EXPECT_EQ(r.status, 0) << c.program;
    EXPECT_EQ(r.out, c.out) << c.program;
    EXPECT_EQ(r.err, "") << c.program;
    // Output that cannot be written is a failure, said as every program says it.
    RunOptions o;
    o.args = {"-c", "exec \"$1\" > /dev/full", "sh", testsupport::program_path(c.program)};
    RunResult full = run("/bin/sh", o);
    EXPECT_EQ(full.status, 1) << c.program;
    EXPECT_EQ(full.err, std::string(c.program) + ": write error: No space left on device\n");
  }
}

}  // namespace
