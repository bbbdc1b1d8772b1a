// Black-box tests of what every program does when its output cannot be written: a
// full device, a pipe whose reader has gone (with SIGPIPE ignored, as under many
// supervisors), a standard output closed before the start.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/harness.h"

using testsupport::run;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::ScratchDir;

namespace {

// Runs a shell command line in the directory, with the built programs first on PATH.
RunResult shell(const ScratchDir& d, const std::string& command) {
  RunOptions o;
  o.args = {"-c", command};
  o.cwd = d.path();
  const std::string bin = testsupport::program_path("make");
  o.env_set["PATH"] = bin.substr(0, bin.rfind('/')) + ":/usr/bin:/bin";
  for (const char* v : {"MAKEFLAGS", "MFLAGS", "MAKELEVEL", "MAKEFILES"}) o.env_unset.push_back(v);
  return run("/bin/sh", o);
}

struct Case {
  const char* command;  // its standard output goes to /dev/full
  int status;
  const char* program;  // the message prefix
};

// Each program, on each way it has of writing to standard output: the failure is
// "write error" with the system's text, and a failure status.
TEST(WriteErrors, FullDeviceIsReportedByEveryProgram) {
  ScratchDir d;
  d.write("Makefile", "all:\n\t@true\nlisted:\n\ttrue\n");
  d.write("done", "");
  d.write("Makefile.done", "done:\n");
  // Remakes itself (its commands echoed) and restarts; the new instance is silent.
  d.write("Makefile.remake", "all: ; @:\nMakefile.remake: stamp\n\ttouch $@\nstamp:\n\ttouch stamp\n");
  d.write("left", "a\nb\n");
  d.write("right", "b\nc\n");
  d.write("other", "a\nc\n");
  d.write("table", "/ab\n");
  d.write("list", "/a/b\n/a/c\n");
  const Case cases[] = {
      {"make -n listed", 2, "make"},
      {"make -p", 2, "make"},
      {"make -f Makefile.done", 2, "make"},  // "`done' is up to date."
      {"make -v", 2, "make"},
      {"make -f Makefile.remake", 2, "make"},
      {"whoids", 1, "whoids"},
      {"whoids --version", 1, "whoids"},
      {"runwith", 1, "runwith"},
      {"runwith --help", 1, "runwith"},
      {"code table < list", 1, "code"},
      {"bigram < list", 1, "bigram"},
      {"sortedcols left right", 1, "sortedcols"},
      {"sortedcols --version", 1, "sortedcols"},
      {"bytediff left other", 2, "bytediff"},
      {"bytediff --help", 2, "bytediff"},
      {"blockconv --version", 1, "blockconv"},
      {"install --help", 1, "install"},
      {"test --version", 1, "test"},
      {"[ --help ]", 1, "["},
  };
  for (const Case& c : cases) {
    RunResult r = shell(d, std::string("exec ") + c.command + " > /dev/full");
    EXPECT_EQ(r.status, c.status) << c.command;
    const std::string want = std::string(c.program) + ": write error: No space left on device\n";
    EXPECT_NE(r.err.find(want), std::string::npos) << c.command << "\n" << r.err;
  }
}

TEST(WriteErrors, PipeWithoutReader) {
  // The reader takes one line and goes; the rest, far more than a pipe holds, cannot
  // be written.
  ScratchDir d;
  std::string makefile, big;
  for (int i = 0; i < 20000; ++i)
    makefile += "target" + std::to_string(i) + ": dependency" + std::to_string(i) + "\n";
  d.write("Makefile", makefile);
  for (int i = 0; i < 40000; ++i) big += std::string(1, 'a' + i % 26) + std::string(40, 'q') + "\n";
  d.write("big", big);
  struct PipeCase {
    const char* command;
    int status;
    const char* program;
  };
  const PipeCase cases[] = {
      {"make -p", 2, "make"},
      {"sortedcols big /dev/null", 1, "sortedcols"},
      {"bigram < big", 1, "bigram"},
  };
  for (const PipeCase& c : cases) {
    RunResult r = shell(d, std::string("trap '' PIPE; { ") + c.command +
                               "; echo $? > status; } | head -1 > /dev/null; cat status");
    EXPECT_EQ(r.out, std::to_string(c.status) + "\n") << c.command;
    const std::string want = std::string(c.program) + ": write error: Broken pipe\n";
    EXPECT_NE(r.err.find(want), std::string::npos) << c.command << "\n" << r.err;
  }
}

TEST(WriteErrors, ClosedStandardOutput) {
  // Nothing to write: closed output is no error. Something to write: it is.
  ScratchDir d;
  RunResult r = shell(d, "exec test -n x >&-");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  r = shell(d, "exec whoids >&-");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("whoids: write error: Bad file descriptor\n"), std::string::npos) << r.err;
}

}  // namespace
