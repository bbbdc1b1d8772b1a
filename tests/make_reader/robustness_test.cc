// Hostile and careless makefiles: input nested far deeper than usual, makefiles that
// include themselves, included files that cannot be read, an empty makefile on
// standard input. Each ends in a working build or in one clear fatal message with
// status 2, never in a crash.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/harness.h"

using namespace testsupport;

namespace {

std::string repeat(const std::string& text, int n) {
  std::string out;
  out.reserve(text.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

// Deep input that a build must follow: every case runs to its end with the value
// its innermost level gives.
TEST(MakeDeepInput, NestedFunctionsVariableChainsComputedNamesAndLongDependencyChains) {
  struct Case {
    const char* what;
    std::string makefile;
    std::string out;
  };
  std::string chain;
  for (int i = 0; i < 50000; ++i)
    chain += "V" + std::to_string(i) + " = $(V" + std::to_string(i + 1) + ")\n";
  chain += "V50000 = end\nall: ; @echo $(V0)\n";
  std::string deps = "all: t0\n";
  for (int i = 0; i < 40000; ++i)
    deps += "t" + std::to_string(i) + ": t" + std::to_string(i + 1) + "\n";
  deps += "t40000: ; @echo leaf > $@\n";
  std::vector<Case> cases = {
      {"10,000 nested strip calls",
       "X := " + repeat("$(strip ", 10000) + " a " + repeat(")", 10000) + "\nall: ; @echo '[$(X)]'\n",
       "[a]\n"},
      {"a chain of 50,000 variables", chain, "end\n"},
      {"names computed 100,000 deep", "Y = y\nX := " + repeat("$(", 100000) + "Y" + repeat(")", 100000) +
                                         "\nall: ; @echo '[$(X)]'\n",
       "[]\n"},
      {"a dependency chain of 40,000 targets", deps, ""},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("Makefile", c.makefile);
    RunResult r = run_make(dir, {});
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err.substr(0, 500);
    EXPECT_EQ(r.out, c.out) << c.what;
  }
}

// A ladder: every level's two targets depend on both targets of the next level, so
// the number of paths doubles per level. Each file must be considered a bounded
// number of times per pass, whatever the job slots; the count is read from --debug.
TEST(MakeJobs, ALadderGraphIsWalkedInLinearTime) {
  const int levels = 60;
  std::string makefile = "all: a0 b0\n";
  for (int i = 0; i < levels; ++i)
    makefile += "a" + std::to_string(i) + " b" + std::to_string(i) + ": a" + std::to_string(i + 1) +
                " b" + std::to_string(i + 1) + "\n";
  makefile += "a" + std::to_string(levels) + " b" + std::to_string(levels) + ": leaf\n";
  makefile += "leaf:\n\t@echo leaf > $@\n";
  const std::size_t files = 2 * (levels + 1) + 2;
  for (const char* jobs : {"-j1", "-j2", "-j8"}) {
    ScratchDir dir;
    dir.write("Makefile", makefile);
    RunResult r = run_make(dir, {jobs, "--debug"});
    ASSERT_EQ(r.status, 0) << jobs << r.err;
    EXPECT_EQ(dir.read("leaf"), "leaf\n") << jobs;
    std::size_t considered = 0;
    for (const std::string& line : lines(r.out))
      if (line.find("Considering target file") != std::string::npos) ++considered;
    // Each file is met once from each of its (at most two) dependents per pass, over
    // a handful of passes.
    EXPECT_LT(considered, 8 * 2 * files) << jobs;
  }
}

TEST(MakeIncludes, AMakefileThatIncludesItselfIsOneFatalMessageNamingTheCycle) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::string err;
  } cases[] = {
      {{{"Makefile", "all: ; @echo hi\ninclude Makefile\n"}},
       "Makefile:2: *** makefile `Makefile' includes itself: Makefile -> Makefile.  Stop.\n"},
      {{{"Makefile", "include a.mk\nall: ; @echo hi\n"},
        {"a.mk", "x = 1\ninclude b.mk\n"},
        {"b.mk", "all: ; @echo b\n\ninclude a.mk\n"}},
       "b.mk:3: *** makefile `a.mk' includes itself: a.mk -> b.mk -> a.mk.  Stop.\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    for (const auto& [name, text] : c.files) dir.write(name, text);
    RunResult r = run_make(dir, {});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST(MakeIncludes, IncludesNestedTooDeeplyAreFatal) {
  ScratchDir dir;
  for (int i = 0; i < 300; ++i)
    dir.write("n" + std::to_string(i) + ".mk", "include n" + std::to_string(i + 1) + ".mk\n");
  dir.write("Makefile", "include n0.mk\nall: ; @echo hi\n");
  RunResult r = run_make(dir, {});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "n198.mk:1: *** makefiles nested more than 200 deep: Makefile -> n0.mk -> n1.mk -> ... "
            "-> n196.mk -> n197.mk -> n198.mk -> n199.mk.  Stop.\n");
  EXPECT_EQ(r.out, "");
}

// Only a makefile met again while it is still being read makes a cycle.
TEST(MakeIncludes, TheSameFileIncludedTwiceInARowIsNoCycle) {
  ScratchDir dir;
  dir.write("part.mk", "n += x\n");
  dir.write("Makefile", "include part.mk\ninclude part.mk\nall: ; @echo '$(n)'\n");
  RunResult r = run_make(dir, {});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "x x\n");
}

// An included file that is there but cannot be read stops the build, as one that is
// missing and cannot be made does; -include stays silent about both.
TEST(MakeIncludes, AnIncludedFileThatCannotBeReadIsFatal) {
  ScratchDir dir;
  ASSERT_EQ(symlink("loop.mk", (dir / "loop.mk").c_str()), 0);
  dir.write("Makefile", "include loop.mk\nall: ; @echo 'X=$(X)'\n");
  RunResult r = run_make(dir, {});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Makefile:1: *** loop.mk: Too many levels of symbolic links.  Stop.\n");
  EXPECT_EQ(r.out, "");

  dir.write("Makefile", "-include loop.mk\nall: ; @echo 'X=$(X)'\n");
  r = run_make(dir, {});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "X=\n");
}

TEST(MakeIncludes, AnIncludedFileWithoutReadPermissionIsFatal) {
  ScratchDir dir;
  dir.write("secret.mk", "X = 1\n", 0);
  dir.write("Makefile", "include secret.mk\nall: ; @echo 'X=$(X)'\n");
  RunResult r;
  if (geteuid() == 0) {
    // The super-user reads any file: make runs as an unprivileged user instead.
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is needed as the super-user";
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    RunOptions o;
    o.cwd = dir.path();
    o.args = {"--reuid=65534", "--regid=65534", "--clear-groups", program_path("make")};
    o.env_unset = {"MAKEFLAGS", "MFLAGS", "MAKELEVEL", "MAKEFILES"};
    r = run("/usr/bin/setpriv", o);
  } else {
    r = run_make(dir, {});
  }
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Makefile:1: *** secret.mk: Permission denied.  Stop.\n");
  EXPECT_EQ(r.out, "");
}

// The rule that ends a copy of standard input never becomes the default goal.
TEST(MakeStdinMakefile, AnEmptyMakefileOnStandardInputHasNoTargets) {
  struct Case {
    const char* input;
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {"", {"-f", "-"}, 2, "", "make: *** No targets.  Stop.\n"},
      {"\n# only a comment\n", {"-f", "-"}, 2, "", "make: *** No targets.  Stop.\n"},
      {"", {"-f", "-", "-f", "other.mk"}, 0, "other\n", ""},
      {"first: ; @echo first\n", {"-f", "-", "-f", "other.mk"}, 0, "first\n", ""},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("other.mk", "other: ; @echo other\n");
    RunOptions o;
    o.stdin_data = c.input;
    RunResult r = run_make(dir, c.args, o);
    EXPECT_EQ(r.status, c.status) << c.input;
    EXPECT_EQ(r.out, c.out) << c.input;
    EXPECT_EQ(r.err, c.err) << c.input;
  }
}

}  // namespace
