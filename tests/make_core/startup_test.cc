// The main sequence of make seen from outside: statuses, prefixes, banner, usage.
#include <gtest/gtest.h>

#include "tests/support/harness.h"

using namespace testsupport;

namespace {
RunResult make_in(const ScratchDir& dir, std::vector<std::string> args,
                  std::map<std::string, std::string> env = {}) {
  return run_make(dir, std::move(args), std::move(env));
}
}  // namespace

TEST(MakeStartup, VersionPrintsTheBannerOnceAndExitsZero) {
  ScratchDir dir;
  dir.write("Makefile", "this is not read\n");
  RunResult r = make_in(dir, {"-v"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("XIL Make version 3.71", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("XIL Make version", 1), std::string::npos);
  EXPECT_EQ(r.err, "");
}

TEST(MakeStartup, NoTargetsAndNoMakefileIsFatal) {
  ScratchDir dir;
  RunResult r = make_in(dir, {"X=1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "make: *** No targets specified and no makefile found.  Stop.\n");

  // In a sub-make the prefix carries the level, and the directory is announced.
  r = make_in(dir, {}, {{"MAKELEVEL", "2"}});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "make[2]: *** No targets specified and no makefile found.  Stop.\n");
  EXPECT_EQ(r.out, "make[2]: Entering directory `" + dir.path() + "'\nmake[2]: Leaving directory `" +
                       dir.path() + "'\n");
}

TEST(MakeStartup, ChangeDirectory) {
  ScratchDir dir;
  dir.mkdir("sub");
  RunResult r = make_in(dir, {"-C", "sub"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out.rfind("make: Entering directory `" + dir.path() + "/sub'\n", 0), 0u) << r.out;
  r = make_in(dir, {"-s", "-C", "sub"});
  EXPECT_EQ(r.out, "");
  r = make_in(dir, {"-C", "nowhere"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "make: *** nowhere: No such file or directory.  Stop.\n");
}

TEST(MakeStartup, SwitchErrorsAndHelp) {
  ScratchDir dir;
  RunResult r = make_in(dir, {"-j", "0"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("make: the `-j' option requires a positive integral argument\n", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("Usage: make [options] [target] ...\n"), std::string::npos);

  r = make_in(dir, {"--no-such-switch"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Usage: make [options] [target] ...\n"), std::string::npos);

  r = make_in(dir, {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("Options:\n  -b, -m                      Ignored for compatibility.\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("  -j [N], --jobs[=N]          Allow N jobs at once; infinite jobs with no arg.\n"),
            std::string::npos);
  EXPECT_NE(r.err.find("  --warn-undefined-variables  Warn when an undefined variable is referenced.\n"),
            std::string::npos);
}

TEST(MakeStartup, DataBaseListsEverySectionInOrder) {
  ScratchDir dir;
  RunResult r = make_in(dir, {"-p", "-v"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("# XIL Make version 3.71", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("XIL Make version", 3), std::string::npos);

  // Printed at exit even when the run fails.
  r = make_in(dir, {"-p"});
  EXPECT_EQ(r.status, 2);
  const char* sections[] = {"\n# Make data base, printed on ", "\n# Variables\n", "\n# Directories\n",
                            "\n# Implicit Rules\n", "\n# Files\n", "\n# VPATH Search Paths\n",
                            "\n# Finished Make data base on "};
  std::size_t at = 0;
  for (const char* s : sections) {
    std::size_t found = r.out.find(s, at);
    ASSERT_NE(found, std::string::npos) << s << "\n" << r.out;
    at = found;
  }
  EXPECT_NE(r.out.find("# default\nMAKE_VERSION := 3.71\n"), std::string::npos);
}

TEST(MakeStartup, RestartNamesTheSameMakefiles) {
  // After an included makefile is remade, the new instance reads the -f makefiles again,
  // not the included one; both spellings of -f are rewritten.
  for (std::vector<std::string> args : {std::vector<std::string>{"-f", "main.mk", "all"},
                                        std::vector<std::string>{"-fmain.mk", "all"}}) {
    ScratchDir dir;
    dir.write("main.mk",
              "include inc.mk\n"
              "all: ; @echo done $(X)\n"
              "inc.mk: ; @echo 'X = 1' > inc.mk\n");
    RunResult r = make_in(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "done 1\n") << args[0];
  }
}

TEST(MakeStartup, DataBaseShowsOldAndNewFilesWithTheirClassicTimes) {
  ScratchDir dir;
  dir.write("Makefile", "y: x\n\t@echo remake y\n");
  dir.write("x", "");
  dir.write("y", "");
  RunResult r = make_in(dir, {"-p", "-o", "x", "-W", "y", "-n", "nothing"}, {{"TZ", "UTC"}});
  EXPECT_NE(r.out.find("\nx:\n#  Command-line target.\n#  Implicit rule search has not been done.\n"
                       "#  Last modified Thu Jan  1 00:00:01 1970 (1)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\ny: x\n#  Command-line target.\n#  Implicit rule search has not been done.\n"
                       "#  Last modified Tue Jan 19 03:14:07 2038 (2147483647)\n"),
            std::string::npos)
      << r.out;
}
