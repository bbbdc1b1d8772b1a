// Explicit-rule makefiles: what is rebuilt, what is printed, the switches that change
// how (-n, -q, -t, -k, -i, -j, -o, -W), and the failures.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/make_update/support.h"

using maketest::lines_with;
using maketest::make;
using testsupport::RunOptions;
using testsupport::ScratchDir;
using Lines = std::vector<std::string>;

namespace {

const char* const program_makefile =
    "all: prog\n"
    "prog: a.o b.o\n"
    "\tcat a.o b.o > prog\n"
    "a.o: a.c\n"
    "\tcat a.c > a.o\n"
    "b.o: b.c\n"
    "\tcat b.c > b.o\n";

void write_program(const ScratchDir& dir) {
  dir.write("Makefile", program_makefile);
  dir.write("a.c", "A\n");
  dir.write("b.c", "B\n");
  dir.touch("a.c", -100);
  dir.touch("b.c", -100);
}

TEST(MakeUpdate, BuildsThenRebuildsOnlyWhatIsOutOfDate) {
  ScratchDir dir;
  write_program(dir);
  auto r = make(dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "cat a.c > a.o\ncat b.c > b.o\ncat a.o b.o > prog\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("prog"), "A\nB\n");

  r = make(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "make: Nothing to be done for `all'.\n");
  r = make(dir, {"prog"});
  EXPECT_EQ(r.out, "make: `prog' is up to date.\n");

  dir.write("b.c", "B2\n");
  dir.touch("b.c", 100);
  r = make(dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "cat b.c > b.o\ncat a.o b.o > prog\n");
  EXPECT_EQ(dir.read("prog"), "A\nB2\n");
}

TEST(MakeUpdate, PrefixesSilenceAndIgnore) {
  ScratchDir dir;
  dir.write("Makefile",
            "all:\n"
            "\t@echo quiet\n"
            "\t-false\n"
            "\t@-+echo three prefixes\n"
            "\techo last > last\n");
  auto r = make(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "quiet\nfalse\nthree prefixes\necho last > last\n");
  EXPECT_EQ(r.err, "make: [all] Error 1 (ignored)\n");
  EXPECT_TRUE(dir.exists("last"));

  // -s silences every line; an empty expansion is skipped.
  dir.write("Makefile", "all:\n\t$(EMPTY)\n\techo shown\n");
  r = make(dir, {"-s"});
  EXPECT_EQ(r.out, "shown\n");
}

TEST(MakeUpdate, JustPrintRunsOnlyRecursiveLines) {
  ScratchDir dir;
  write_program(dir);
  auto r = make(dir, {"-n"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "cat a.c > a.o\ncat b.c > b.o\ncat a.o b.o > prog\n");
  EXPECT_FALSE(dir.exists("a.o"));
  EXPECT_FALSE(dir.exists("prog"));

  dir.write("Makefile",
            "all:\n"
            "\t@$(MAKE) -f sub.mk inner\n"
            "\techo outer > outer.txt\n");
  dir.write("sub.mk", "inner:\n\t@echo inner > inner.txt\n");
  r = make(dir, {"-n"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_with(r.out, "echo inner > inner.txt").size(), 1u) << r.out;
  EXPECT_EQ(lines_with(r.out, "echo outer > outer.txt").size(), 1u) << r.out;
  EXPECT_FALSE(dir.exists("inner.txt"));
  EXPECT_FALSE(dir.exists("outer.txt"));
}

TEST(MakeUpdate, QuestionAnswersByStatusAlone) {
  ScratchDir dir;
  write_program(dir);
  auto r = make(dir, {"-q"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(dir.exists("a.o"));
  ASSERT_EQ(make(dir).status, 0);
  r = make(dir, {"-q"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST(MakeUpdate, TouchUpdatesTimesNotContents) {
  ScratchDir dir;
  dir.write("Makefile",
            ".PHONY: all\n"
            "all: full empty sub\n"
            "full empty: src\n"
            "\techo never > $@\n"
            "sub: src\n"
            "\t$(MAKE) -f sub.mk\n"
            "\t+touch sub.ran\n");
  dir.write("sub.mk", "x:\n\techo x > sub.x\n");
  dir.write("src", "");
  dir.write("full", "contents");
  dir.write("empty", "");
  dir.touch("full", -100);
  dir.touch("empty", -100);
  auto r = make(dir, {"-t"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_with(r.out, "touch full").size(), 1u) << r.out;
  EXPECT_EQ(lines_with(r.out, "touch empty").size(), 1u) << r.out;
  EXPECT_EQ(lines_with(r.out, "touch all").size(), 0u) << r.out;
  EXPECT_EQ(dir.read("full"), "contents");
  EXPECT_EQ(dir.read("empty"), "");
  // Every line recursive: the commands run instead of a touch.
  EXPECT_TRUE(dir.exists("sub.ran"));
  for (const std::string& line : testsupport::lines(r.out)) EXPECT_NE(line, "touch sub");
  ASSERT_EQ(make(dir, {"-q", "full", "empty"}).status, 0);
}

TEST(MakeUpdate, KeepGoingBuildsWhatItCan) {
  ScratchDir dir;
  dir.write("Makefile",
            "all: bad good\n"
            "bad:\n"
            "\texit 3\n"
            "good:\n"
            "\techo good > good\n");
  auto r = make(dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "make: *** [bad] Error 3\n");
  EXPECT_FALSE(dir.exists("good"));

  r = make(dir, {"-k"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "make: *** [bad] Error 3\n"
            "make: Target `all' not remade because of errors.\n");
  EXPECT_TRUE(dir.exists("good"));

  r = make(dir, {"-i"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "make: [bad] Error 3 (ignored)\n");

  // With a job still running, a failure waits for it before the run ends: the other
  // job goes on until make has collected the failed one. The failing job ends only once
  // the other has started, so a loaded machine cannot collect it before the second starts.
  dir.write("Makefile",
            "all: bad slow\n"
            "bad:\n"
            "\t@while [ ! -f started ]; do sleep 0.01; done; echo $$$$ > bad.pid; exit 3\n"
            "slow:\n"
            "\t@touch started; while [ ! -s bad.pid ]; do sleep 0.01; done; "
            "while kill -0 `cat bad.pid` 2>/dev/null; do sleep 0.01; done; touch slow\n");
  r = make(dir, {"-j2"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "make: *** [bad] Error 3\nmake: *** Waiting for unfinished jobs....\n");
  EXPECT_TRUE(dir.exists("slow"));
}

TEST(MakeUpdate, ParallelJobsRunTogetherAndShareOneStandardInput) {
  ScratchDir dir;
  // Each command waits for the other to have started: only parallel jobs finish.
  dir.write("Makefile",
            "all: one two\n"
            "one two:\n"
            "\t@cat > $@.in; touch $@.started; "
            "while [ ! -f one.started ] || [ ! -f two.started ]; do sleep 0.01; done\n");
  for (const char* j : {"-j2", "-j"}) {
    for (const char* f : {"one.in", "two.in", "one.started", "two.started"})
      std::remove((dir / f).c_str());
    RunOptions options;
    options.stdin_data = "typed\n";
    options.timeout_seconds = 20;
    auto r = make(dir, {j}, options);
    EXPECT_EQ(r.status, 0) << j << r.err;
    EXPECT_FALSE(r.timed_out) << j;
    std::string one = dir.read("one.in"), two = dir.read("two.in");
    EXPECT_EQ(one + two, "typed\n") << j;
  }
}

TEST(MakeUpdate, OldAndNewFiles) {
  ScratchDir dir;
  write_program(dir);
  ASSERT_EQ(make(dir).status, 0);
  dir.touch("a.c", 100);
  // -o: a.o counts as old and up to date, so nothing is remade.
  auto r = make(dir, {"-o", "a.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "make: Nothing to be done for `all'.\n");
  dir.touch("a.c", -100);
  // -W: b.c is infinitely new, so b.o and prog are remade.
  r = make(dir, {"-W", "b.c"});
  EXPECT_EQ(r.out, "cat b.c > b.o\ncat a.o b.o > prog\n");
  // -W with -n shows what would happen without doing it.
  r = make(dir, {"-n", "-W", "a.c"});
  EXPECT_EQ(r.out, "cat a.c > a.o\ncat a.o b.o > prog\n");
}

TEST(MakeUpdate, MissingFilesAndCycles) {
  ScratchDir dir;
  dir.write("Makefile", "all: missing.h\n\techo all\n");
  auto r = make(dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "make: *** No rule to make target `missing.h'.  Stop.\n");
  r = make(dir, {"-k"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "make: *** No rule to make target `missing.h'.\n"
            "make: Target `all' not remade because of errors.\n");

  dir.write("Makefile", "a: b\n\techo a > a\nb: a\n\techo b > b\n");
  r = make(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "make: Circular b <- a dependency dropped.\n");
  EXPECT_EQ(r.out, "echo b > b\necho a > a\n");

  dir.write("Makefile", "again::\n\techo again\n");
  EXPECT_EQ(make(dir).out, "echo again\nagain\n");
  EXPECT_EQ(make(dir).out, "echo again\nagain\n");
}

TEST(MakeUpdate, FailingAndKilledCommandsLeaveNoHalfMadeTarget) {
  ScratchDir dir;
  dir.write("Makefile",
            "killed:\n"
            "\techo part > $@; kill -TERM $$$$\n"
            "notfound:\n"
            "\tno-such-command-here\n"
            "failed:\n"
            "\techo part > $@; exit 1\n");
  auto r = make(dir, {"killed"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "make: *** [killed] Terminated\nmake: *** Deleting file `killed'\n");
  EXPECT_FALSE(dir.exists("killed"));

  r = make(dir, {"notfound"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(lines_with(r.err, "make: *** [notfound] Error 127").size(), 1u) << r.err;

  // An ordinary failure keeps what the command wrote (it was not interrupted).
  r = make(dir, {"failed"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "make: *** [failed] Error 1\n");
}

TEST(MakeUpdate, TargetThatCannotBeTouched) {
  ScratchDir dir;
  dir.write("Makefile", "nodir/x: src\n\techo x > $@\n");
  dir.write("src", "");
  auto r = make(dir, {"-t"});
  EXPECT_EQ(r.out, "touch nodir/x\n");
  EXPECT_EQ(lines_with(r.err, "make: touch: open: nodir/x: ").size(), 1u) << r.err;
  EXPECT_EQ(r.status, 2);
}

TEST(MakeUpdate, DebugTrace) {
  ScratchDir dir;
  dir.write("Makefile", "t: s\n\techo t > t\n");
  dir.write("s", "");
  dir.touch("s", -100);
  auto r = make(dir, {"-r", "--debug"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto out = testsupport::lines(r.out);
  std::vector<std::string> trace;
  bool on = false;
  for (const std::string& l : out) {
    if (l == "Updating goal targets....") on = true;
    else if (on && l.find("Looking for") == std::string::npos && l.find("Live child") == std::string::npos &&
             l.find(" child 0x") == std::string::npos && l.find("Got a SIGCHLD") == std::string::npos)
      trace.push_back(l);
  }
  EXPECT_EQ(trace, (Lines{
                       "Considering target file `t'.",
                       " File `t' does not exist.",
                       "  Considering target file `s'.",
                       "   No implicit rule found for `s'.",
                       "   Finished dependencies of target file `s'.",
                       "  No need to remake target `s'.",
                       " Finished dependencies of target file `t'.",
                       "Must remake target `t'.",
                       "echo t > t",
                       "Successfully remade target file `t'.",
                   }))
      << r.out;
}

TEST(MakeUpdate, Os2StyleInterpreterRules) {
  ScratchDir dir;
  // A stand-in OS/2 interpreter: runs its "/c" argument.
  dir.write("bin/cmd", "#!/bin/sh\n[ \"$1\" = /c ] && shift\nexec /bin/sh -c \"$*\"\n", 0755);
  dir.write("bin/tool", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done\n", 0755);
  dir.write("Makefile",
            "SHELL = cmd\n"
            "direct:\n"
            "\t@tool \"a b\" c\\*\n"
            "builtin:\n"
            "\t@echo via interpreter\n"
            "missing:\n"
            "\tno-such-program x\n");
  RunOptions options;
  options.env_set["PATH"] = dir / "bin" + ":/bin:/usr/bin";
  auto r = make(dir, {"direct", "builtin"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[a b]\n[c*]\nvia interpreter\n");

  r = make(dir, {"missing"}, options);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "make: no-such-program: Command not found\n");
}

}  // namespace

namespace {

TEST(MakeScripts, AutomaticVariablesAndScriptLines) {
  ScratchDir dir;
  dir.write("Makefile",
            ".SUFFIXES: .x\n"
            "define two\n"
            "echo one\n"
            "echo two\n"
            "endef\n"
            "all: t foo.x lib.a(m.o) thing\n"
            "\t@$(two)\n"
            "\t@echo $(subst a,b,\\\n"
            "\t    aaa)\n"
            "t: a b a\n"
            "\t@echo $^ / $?\n"
            "foo.x:\n"
            "\t@echo stem $*\n"
            "lib.a(m.o):\n"
            "\t@echo $@ $%\n"
            ".DEFAULT:\n"
            "\t@echo default $< $@\n");
  dir.write("a", "");
  dir.write("b", "");
  dir.write("t", "");
  dir.touch("a", -100);
  dir.touch("t", -50);
  auto r = make(dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "a b / b\n"
            "stem foo\n"
            "lib.a m.o\n"
            "default thing thing\n"
            "one\ntwo\n"
            "bbb\n");
}

TEST(MakeUpdate, LibraryDependenciesAreFoundByName) {
  ScratchDir dir;
  dir.write("libhere.a", "");
  dir.write("libs/libthere.a", "");
  dir.write("Makefile",
            "VPATH = libs\n"
            "prog: -lhere -lthere\n"
            "\t@echo $^\n");
  auto r = make(dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "libhere.a libs/libthere.a\n");
}

TEST(MakeUpdate, HighLoadHoldsJobsBack) {
  ScratchDir dir;
  // With a load limit of 0 the load is always too high: a job waits until no
  // other runs, so "two" starts only after "one" has finished.
  dir.write("Makefile",
            "all: one two\n"
            "one:\n"
            "\t@sleep 0.2; touch one.done\n"
            "two:\n"
            "\t@if [ -f one.done ]; then echo after; else echo overlapping; fi\n");
  auto r = make(dir, {"-j2", "-l", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "after\n");
}

}  // namespace

namespace {

// Enough objects for the times to be read ahead on other threads: sources found by a
// pattern rule in one directory and along a search path in another, a few of them
// newer than their objects, and names with the same digits in other places.
TEST(MakeUpdate, ManyFilesFoundByRulesAndPathsAreDatedRight) {
  ScratchDir dir;
  dir.mkdir("src");
  dir.mkdir("lib");
  dir.mkdir("out");
  std::string objects;
  for (int i = 0; i < 400; ++i) {
    std::string n = std::to_string(i);
    dir.write("src/a" + n + ".c", "");
    dir.write("lib/b" + n + ".c", "");
    dir.touch("src/a" + n + ".c", -100);
    dir.touch("lib/b" + n + ".c", -100);
    for (const std::string& o : {"out/a" + n + ".o", "out/b" + n + ".o"}) {
      dir.write(o, "");
      dir.touch(o, -50);
      objects += " " + o;
    }
  }
  dir.touch("src/a7.c");     // newer than its object
  dir.touch("lib/b123.c");
  dir.write("out/a300.c", "");  // the same digits elsewhere change nothing
  // The makefile has a rule of its own, so that nothing reads lib before the update.
  dir.write("Makefile",
            ".PHONY: all\n"
            "all:" + objects + "\n"
            "Makefile: ;\n"
            "vpath %.c lib\n"
            "out/a%.o: src/a%.c\n"
            "\t@echo $< $@\n"
            "out/b%.o: b%.c\n"
            "\t@echo $< $@\n");
  auto r = make(dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "src/a7.c out/a7.o\nlib/b123.c out/b123.o\n");

  r = make(dir, {"-q"});
  EXPECT_EQ(r.status, 1);
}

}  // namespace

namespace {

// A command in the middle of a long up-to-date stretch changes a file that is looked
// at later: the times read ahead before it are forgotten, and those read ahead again
// after it see the change.
TEST(MakeUpdate, TimesReadAheadAgainAfterACommandSeeItsChanges) {
  ScratchDir dir;
  std::string makefile = "all:";
  for (int i = 0; i < 400; ++i) makefile += " o" + std::to_string(i);
  makefile += "\n";
  for (int i = 0; i < 400; ++i) {
    std::string n = std::to_string(i);
    dir.write("s" + n, "");
    dir.touch("s" + n, -100);
    dir.write("o" + n, "");
    dir.touch("o" + n, -50);
    makefile += "o" + n + ": s" + n + "\n\t@echo $@" + (i == 100 ? "; touch s300" : "") + "\n";
  }
  dir.write("Makefile", makefile);
  dir.touch("s100");
  auto r = make(dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "o100\no300\n");
}

}  // namespace

namespace {

// In parallel the times read ahead stay in use while commands run, but a target
// remade by one is dated afresh: what depends on it is remade too. The slow goal
// first fills both job slots, which gives the helpers time to read the objects'
// times ahead of the update (when they have, a time read ahead would stand for an
// object after its command).
TEST(MakeUpdate, ParallelCommandsLeaveTheTimesOfWhatTheyMadeFresh) {
  ScratchDir dir;
  std::string makefile =
      ".PHONY: all slow\nall: slow final\nslow: a1 a2 a3\na1 a2 a3:\n\t@sleep 0.2; touch $@\n"
      "final:";
  for (int i = 0; i < 300; ++i) makefile += " o" + std::to_string(i);
  makefile += "\n\t@echo final > final\n";
  for (int i = 0; i < 300; ++i) {
    std::string n = std::to_string(i);
    dir.write("s" + n, "");
    dir.write("o" + n, "");
    dir.touch("o" + n, -100);
    dir.touch("s" + n, i % 50 == 0 ? -10 : -200);  // every fiftieth source is newer
    makefile += "o" + n + ": s" + n + "\n\t@cp s" + n + " o" + n + "\n";
  }
  dir.write("final", "");
  dir.touch("final", -50);
  dir.write("Makefile", makefile);
  auto r = make(dir, {"-j2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("final"), "final\n");
  r = make(dir, {"-q", "final"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace
