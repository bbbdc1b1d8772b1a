// Shared job slots in recursive builds, commands started without the shell, and the
// end of endless makefile restarts, tried on the built make as a user would.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/harness.h"

namespace {

using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::ScratchDir;

RunResult make(const ScratchDir& dir, std::vector<std::string> args,
               std::map<std::string, std::string> env = {}) {
  RunOptions options;
  options.env_set = std::move(env);
  options.timeout_seconds = 120;
  return testsupport::run_make(dir, std::move(args), std::move(options));
}

// A job that marks itself running in run/, notes how many jobs run at that moment in
// counts, works a little and unmarks itself. The counts bound the jobs at once from
// below; a job may also wait for a file before it goes on.
const char* const job_script =
    "#!/bin/sh\n"
    "top=$(dirname \"$0\")\n"
    "mkdir -p \"$top/run\"\n"
    ": > \"$top/run/$$\"\n"
    "ls \"$top/run\" | wc -l >> \"$top/counts\"\n"
    "sleep 0.2\n"
    "rm -f \"$top/run/$$\"\n";

int most_at_once(const ScratchDir& dir) {
  int most = 0;
  for (const std::string& line : testsupport::lines(dir.read("counts")))
    if (!line.empty()) most = std::max(most, std::stoi(line));
  return most;
}

// Writes a makefile of n independent jobs (targets t1..tn) that run the job script.
std::string jobs_makefile(int n, const std::string& extra = "") {
  std::string text = "all:";
  for (int i = 1; i <= n; ++i) text += " t" + std::to_string(i);
  text += "\n" + extra + "t%:\n\t@$(TOP)/job\n.PHONY: all\n";
  return text;
}

// The line with the job server's descriptors written as R,W (they differ from run to run).
std::string with_descriptors_masked(std::string line) {
  const std::string key = "--jobserver-auth=";
  for (std::size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + 1)) {
    std::size_t from = at + key.size(), to = from;
    auto digits = [&] {
      std::size_t start = to;
      while (to < line.size() && std::isdigit(static_cast<unsigned char>(line[to]))) ++to;
      return to > start;
    };
    if (digits() && to < line.size() && line[to] == ',' && (++to, digits()))
      line.replace(from, to - from, "R,W");
  }
  return line;
}

TEST(JobServer, MakeflagsCarryItOnlyUnderJ) {
  ScratchDir dir;
  dir.write("Makefile", "all:\n\t@echo '[$(MAKEFLAGS)] [$(MFLAGS)]'\n");
  struct Case {
    std::vector<std::string> args;
    const char* expected;  // the whole line, the descriptors as R,W
  };
  const Case cases[] = {
      {{}, "[] []"},
      {{"-j1"}, "[] []"},
      {{"-k", "-j4"}, "[kj 1 --jobserver-auth=R,W] [-kj 1]"},
      {{"-j"}, "[j --jobserver-auth=R,W] [-j]"},
      {{"-j2", "--no-print-directory"},
       "[--no-print-directory -j 1 --jobserver-auth=R,W] [--no-print-directory -j 1]"},
  };
  for (const Case& c : cases) {
    RunResult r = make(dir, c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string line = testsupport::lines(r.out).at(0);
    EXPECT_EQ(with_descriptors_masked(line), c.expected) << line;
  }
}

// Three sub-makes of five jobs each under -j3: never more than three jobs at once in
// the whole tree, and everything is built.
TEST(JobServer, RecursiveTreeSharesTheSlots) {
  ScratchDir dir;
  dir.write("job", job_script, 0755);
  std::string top =
      "export TOP := $(CURDIR)\nall: a b c\na b c:\n\t$(MAKE) -C $@\n"
      ".PHONY: all a b c\n";
  dir.write("Makefile", top);
  for (const char* sub : {"a", "b", "c"})
    dir.write(std::string(sub) + "/Makefile", jobs_makefile(5));
  RunResult r = make(dir, {"-j3", "--no-print-directory"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testsupport::lines(dir.read("counts")).size(), 15u);
  EXPECT_LE(most_at_once(dir), 3);
  EXPECT_GE(most_at_once(dir), 1);
}

// Only recursive lines inherit the descriptors named in MAKEFLAGS.
TEST(JobServer, OnlyRecursiveLinesInheritTheDescriptors) {
  ScratchDir dir;
  dir.write(
      "Makefile",
      "comma := ,\n"
      "R = $(word 1,$(subst $(comma), ,$(patsubst --jobserver-auth=%,%,"
      "$(filter --jobserver-auth=%,$(MAKEFLAGS)))))\n"
      "all: plain recursive\n"
      "plain:\n\t@test -e /proc/self/fd/$(R) && echo plain has || echo plain lacks\n"
      "recursive:\n\t+@test -e /proc/self/fd/$(R) && echo recursive has || echo recursive lacks\n");
  RunResult r = make(dir, {"-j2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("plain lacks"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("recursive has"), std::string::npos) << r.out;
}

// A word naming descriptors that are not open here: the make keeps its own -j, and
// says so under --debug.
TEST(JobServer, UnusableWordKeepsTheOwnSlots) {
  ScratchDir dir;
  dir.write("Makefile", "all: ; @echo built\n");
  RunResult r = make(dir, {"--debug"}, {{"MAKEFLAGS", "--jobserver-auth=97,98"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Cannot use the job server of MAKEFLAGS (--jobserver-auth=97,98)"),
            std::string::npos);
  EXPECT_NE(r.out.find("built"), std::string::npos);
}

// A job server given by a parent tool, as a pipe or as a FIFO: the make runs at most
// its tokens plus one jobs whatever its own -j, and every token is back in the pipe
// after a success, a failure (with and without -k) and a fatal signal.
class ToolJobServer : public ::testing::TestWithParam<bool> {
 protected:
  static constexpr int tokens = 2;
  int read_end = -1, write_end = -1;
  std::string word;

  void open_server(const ScratchDir& dir) {
    if (GetParam()) {
      std::string fifo = dir / "tokens.fifo";
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      read_end = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      write_end = read_end;
      word = "--jobserver-auth=fifo:" + fifo;
    } else {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);  // inherited by the make we start
      read_end = fds[0];
      write_end = fds[1];
      fcntl(read_end, F_SETFL, O_NONBLOCK);
      word = "--jobserver-auth=" + std::to_string(fds[0]) + "," + std::to_string(fds[1]);
    }
    ASSERT_GE(read_end, 0);
    ASSERT_EQ(write(write_end, "++", tokens), tokens);
  }
  int tokens_back() {
    int n = 0;
    char byte;
    while (read(read_end, &byte, 1) == 1) ++n;
    return n;
  }
  void TearDown() override {
    if (read_end >= 0) close(read_end);
    if (write_end >= 0 && write_end != read_end) close(write_end);
  }
};

TEST_P(ToolJobServer, SharesItsSlotsAndGivesEveryTokenBack) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string extra_rules;  // rules that come before the pattern rule
    int status;
  };
  const Case cases[] = {
      {"success", {"-j10"}, "", 0},
      {"failure under -k", {"-j10", "-k"}, "t3:\n\t@$(TOP)/job; exit 1\n", 2},
      {"failure", {"-j10"}, "t2:\n\t@$(TOP)/job; exit 1\n", 2},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    open_server(dir);
    dir.write("job", job_script, 0755);
    dir.write("Makefile", "export TOP := $(CURDIR)\n" + jobs_makefile(6, c.extra_rules));
    RunResult r = make(dir, c.args, {{"MAKEFLAGS", word}});
    EXPECT_EQ(r.status, c.status) << c.name << r.err;
    EXPECT_LE(most_at_once(dir), tokens + 1) << c.name;
    EXPECT_EQ(tokens_back(), tokens) << c.name;
    TearDown();
    read_end = write_end = -1;
  }
}

TEST_P(ToolJobServer, TokensComeBackAfterAFatalSignal) {
  ScratchDir dir;
  open_server(dir);
  // Two jobs hold a slot each (one free, one a token) until make is terminated; the
  // third (on the other token) waits for them to start, then terminates make.
  dir.write("hold",
            "#!/bin/sh\n: > \"$1\"\ni=0\n"
            "while [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n",
            0755);
  dir.write("stop",
            "#!/bin/sh\ni=0\n"
            "while [ $i -lt 600 ] && ! { [ -e h1 ] && [ -e h2 ]; }; do\n"
            "  sleep 0.05; i=$((i+1))\ndone\nkill -TERM $PPID\n",
            0755);
  dir.write("Makefile", "all: h1 h2 s\nh1 h2:\n\t@./hold $@\ns:\n\t@./stop\n.PHONY: all s\n");
  RunResult r = make(dir, {"-j10"}, {{"MAKEFLAGS", word}});
  EXPECT_EQ(r.signal, SIGTERM) << r.err;
  EXPECT_EQ(tokens_back(), tokens);
}

INSTANTIATE_TEST_SUITE_P(PipeAndFifo, ToolJobServer, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Fifo" : "Pipe"; });

// Simple lines start their programs directly; what the user sees is what the shell
// would give.
TEST(DirectCommands, StatusesMessagesAndSearchAsThroughTheShell) {
  ScratchDir dir;
  dir.write("bin/tool", "#!/bin/sh\necho tool: \"$@\"\n", 0755);
  dir.write("bin/three", "#!/bin/sh\nexit 3\n", 0755);
  dir.write("bin/plain", "echo run by the shell: $1\n", 0755);  // no interpreter line
  dir.mkdir("tool");  // a directory in the way: only PATH counts
  dir.write("bin/noexec", "#!/bin/sh\necho ran\n", 0644);
  dir.write("bin/withext.exe", "#!/bin/sh\necho ran\n", 0755);  // a shell adds no extension
  struct Case {
    const char* line;
    const char* out;  // expected in standard output, or ""
    const char* err;  // expected in standard error, or ""
    int status;
  };
  const Case cases[] = {
      {"tool a  b -DX=1", "tool: a b -DX=1", "", 0},
      {"plain x", "run by the shell: x", "", 0},
      {"three", "", "*** [all] Error 3", 2},
      {"nosuch_program_9 a", "", "make: nosuch_program_9: Command not found", 2},
      {"nosuch_program_9 a", "", "*** [all] Error 127", 2},
      {"-nosuch_program_9", "", "[all] Error 127 (ignored)", 0},
      {"./bin/tool direct", "tool: direct", "", 0},
      {"noexec", "", "make: noexec: Command not found", 2},
      {"withext", "", "make: withext: Command not found", 2},
      {"./bin/noexec", "", "./bin/noexec: Permission denied", 2},
      {"./bin/noexec", "", "*** [all] Error 126", 2},
  };
  // Under -j a helper starts the program found; what follows a failed start is the same.
  for (const char* jobs : {"-j1", "-j2"}) {
    for (const Case& c : cases) {
      dir.write("Makefile",
                std::string("export PATH := $(CURDIR)/bin:$(PATH)\nall:\n\t@") + c.line + "\n");
      RunResult r = make(dir, {jobs});
      EXPECT_EQ(r.status, c.status) << jobs << " " << c.line << "\n" << r.err;
      EXPECT_NE(r.out.find(c.out), std::string::npos) << jobs << " " << c.line << "\n" << r.out;
      EXPECT_NE(r.err.find(c.err), std::string::npos) << jobs << " " << c.line << "\n" << r.err;
    }
  }
}

// Many short jobs started by helpers under -j: each runs once, in its turn after what it
// depends on, with its status and its failure counted as under -j1.
TEST(DirectCommands, JobsStartedByHelpersEndAsUnderOneSlot) {
  ScratchDir dir;
  std::string text = "all: last\nlast:";
  for (int i = 0; i < 60; ++i) text += " o" + std::to_string(i);
  text += "\n\tcat o*.out > last\no%:\n\techo $@ > $@.out\n"
          "\t@test $@ != o7 || false\n";
  dir.write("Makefile", text);
  for (const char* jobs : {"-j1", "-j8"}) {
    std::remove((dir / "last").c_str());
    RunResult r = make(dir, {jobs, "-k"});
    EXPECT_EQ(r.status, 2) << jobs << "\n" << r.err;
    EXPECT_NE(r.err.find("*** [o7] Error 1"), std::string::npos) << jobs << "\n" << r.err;
    EXPECT_FALSE(dir.exists("last")) << jobs;  // o7 failed
    std::vector<std::string> echoed;
    for (const std::string& line : testsupport::lines(r.out))
      if (line.rfind("echo ", 0) == 0) echoed.push_back(line);
    EXPECT_EQ(echoed.size(), 60u) << jobs << "\n" << r.out;
    for (int i = 0; i < 60; ++i) EXPECT_TRUE(dir.exists("o" + std::to_string(i) + ".out")) << i;
  }
  dir.write("Makefile", text.substr(0, text.find("\t@test")));
  RunResult r = make(dir, {"-j8"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testsupport::lines(dir.read("last")).size(), 60u);
}

// Programs that cannot be begun, started by helpers beside quick jobs: the child of each
// failed start is its helper's to collect, never an unknown job of make's.
TEST(DirectCommands, FailedStartsUnderJAreTheirJobsOnly) {
  ScratchDir dir;
  dir.write("noexec", "#!/bin/sh\necho ran\n", 0644);
  std::string text = "all:";
  for (int i = 0; i < 24; ++i) text += " n" + std::to_string(i) + " q" + std::to_string(i);
  text += "\nn%:\n\t@./noexec\nq%:\n\t@:\n";
  dir.write("Makefile", text);
  RunResult r = make(dir, {"-k", "-j8"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.find("Unknown job"), std::string::npos) << r.err;
  std::size_t failures = 0;
  for (const std::string& line : testsupport::lines(r.err))
    if (line.find("] Error 126") != std::string::npos) ++failures;
  EXPECT_EQ(failures, 24u) << r.err;
}

// A makefile that names its own shell sees every line go through it.
TEST(DirectCommands, ANamedShellGetsEveryLine) {
  ScratchDir dir;
  dir.write("logsh", "#!/bin/sh\necho \"$2\" >> \"$(dirname \"$0\")/lines\"\nexec /bin/sh \"$@\"\n",
            0755);
  dir.write("Makefile",
            "SHELL = $(CURDIR)/logsh\nall:\n\t@ls Makefile\n\t@cat Makefile > /dev/null\n");
  RunResult r = make(dir, {});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testsupport::lines(dir.read("lines")),
            (std::vector<std::string>{"ls Makefile", "cat Makefile > /dev/null"}));
}

// What a target's commands need is let go once they end: a script shared by many
// targets, running at once, still gives each its own lines, prefixes and automatic
// variables, and targets built later still see the variables of their parents.
TEST(FinishedCommands, LeaveSharedScriptsAndVariablesWhole) {
  struct Case {
    const char* makefile;
    std::vector<std::string> out;  // sorted
  };
  const Case cases[] = {
      {"all: a.x b.x c.x d.x\n%.x:\n\t@-sh -c 'exit 1'\n\t@echo made $@ from $*\n",
       {"made a.x from a", "made b.x from b", "made c.x from c", "made d.x from d"}},
      {"all: p q\np: V = pv\np: s1 s2 ; @echo $@ $(V)\nq: s2 s3 ; @echo $@ [$(V)]\n"
       "s1 s2 s3: ; @echo $@ [$(V)]\n",
       {"p pv", "q []", "s1 [pv]", "s2 [pv]", "s3 []"}},
      {"all: foo.o bar.c\nfoo.o bar.c: ; @echo $@ stem $*\n", {"bar.c stem bar", "foo.o stem foo"}},
  };
  for (const Case& c : cases) {
    for (const char* jobs : {"-j1", "-j4"}) {
      ScratchDir dir;
      dir.write("Makefile", c.makefile);
      RunResult r = make(dir, {jobs});
      EXPECT_EQ(r.status, 0) << c.makefile << r.err;
      std::vector<std::string> out = testsupport::lines(r.out);
      out.erase(std::remove(out.begin(), out.end(), std::string()), out.end());
      std::sort(out.begin(), out.end());
      EXPECT_EQ(out, c.out) << c.makefile << " " << jobs;
    }
  }
  // Touching splits a shared script again for each target.
  ScratchDir dir;
  dir.write("Makefile", "all: a.y b.y\n%.y: ; @echo never\n");
  RunResult r = make(dir, {"-t", "a.y", "b.y"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("never"), std::string::npos) << r.out;
  EXPECT_TRUE(dir.exists("a.y") && dir.exists("b.y"));
}

// Makefiles remade on every run: no restart when the file stays as it was, and a
// clear end for one regenerated in every run.
TEST(MakefileRestarts, EndWhereTheyWouldLoop) {
  struct Case {
    const char* name;
    const char* makefile;
    int status;
    const char* err;
    int restarts_seen;  // runs of the included makefile's rule, -1 to skip
  };
  const Case cases[] = {
      {"rule leaves it unchanged",
       "include same.mk\nall: ; @echo done\nsame.mk: FORCE ; @echo ran >> runs\nFORCE:\n", 0, "",
       1},
      {"target without commands", "all: ; @echo done\nMakefile: FORCE\nFORCE:\n", 0, "", -1},
      {"regenerated every run",
       "include gen.mk\nall: ; @echo done\n"
       "gen.mk: FORCE ; @echo ran >> runs; echo \"X = $$(cat runs | wc -l)\" > gen.mk\nFORCE:\n",
       2,
       "Makefile `gen.mk' was remade in each of 100 consecutive runs; not restarting again.  Stop.",
       100},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("Makefile", c.makefile);
    dir.write("same.mk", "");
    RunResult r = make(dir, {});
    EXPECT_FALSE(r.timed_out) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << "\n" << r.err;
    if (c.status == 0) {
      EXPECT_EQ(testsupport::lines(r.out), (std::vector<std::string>{"done"}));
    }
    if (c.restarts_seen >= 0) {
      EXPECT_EQ(testsupport::lines(dir.read("runs")).size(), static_cast<size_t>(c.restarts_seen))
          << c.name;
    }
  }
}

// One restart after a makefile is made: the count stays make's own.
TEST(MakefileRestarts, TheCountIsNotPassedOn) {
  ScratchDir dir;
  dir.write(
      "Makefile",
      "include made.mk\nall: ; @echo \"[$$MAKE_RESTARTS] $(X)\"\nmade.mk: ; @echo X = made > $@\n");
  RunResult r = make(dir, {});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("[] made"), std::string::npos) << r.out;
}

}  // namespace
