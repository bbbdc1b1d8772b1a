// Black-box tests of install: the three forms, modes, replacing targets, failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/harness.h"

using testsupport::run;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::ScratchDir;

namespace {

RunResult install_in(const ScratchDir& dir, std::vector<std::string> args,
                     std::map<std::string, std::string> env = {}) {
  RunOptions o;
  o.args = std::move(args);
  o.argv0 = "install";
  o.cwd = dir.path();
  o.env_set = std::move(env);
  return run(testsupport::program_path("install"), o);
}

int mode_of(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

const std::string banner = "\nXIL install, diskset version 3.12\n\n";

TEST(Install, CopiesWithModes) {
  ScratchDir d;
  d.write("a", "contents\n", 0600);
  struct {
    std::vector<std::string> options;
    int mode;
  } cases[] = {
      {{}, 0755},
      {{"-m", "644"}, 0644},
      {{"-m", "u=rw,go=r"}, 0644},
      {{"--mode=4750"}, 04750},
      {{"-m", "a+X"}, 0},
      {{"-c", "-m", "go="}, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back("a");
    args.push_back("b");
    RunResult r = install_in(d, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.read("b"), "contents\n");
    EXPECT_EQ(mode_of(d / "b"), c.mode) << args[0];
  }
}

TEST(Install, InvalidModes) {
  ScratchDir d;
  d.write("a", "x");
  for (const char* bad : {"8", "10000", "u=rg", "q"}) {
    RunResult r = install_in(d, {"-m", bad, "a", "b"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("install: invalid mode `") + bad + "'\n");
    EXPECT_FALSE(d.exists("b"));
  }
}

TEST(Install, IntoDirectory) {
  ScratchDir d;
  d.write("a", "A");
  d.write("b", "B");
  d.write("c", "C");
  d.mkdir("dir");
  EXPECT_EQ(install_in(d, {"a", "dir"}).status, 0);
  EXPECT_EQ(d.read("dir/a"), "A");
  RunResult r = install_in(d, {"-m", "600", "a", "b", "c", "dir"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(d.read("dir/b"), "B");
  EXPECT_EQ(d.read("dir/c"), "C");
  EXPECT_EQ(mode_of(d / "dir/c"), 0600);

  r = install_in(d, {"a", "b", "c", "notadir"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, banner + "Try `install --help' for more information.\n");
  EXPECT_FALSE(d.exists("notadir"));
}

TEST(Install, DirectoriesWithParents) {
  ScratchDir d;
  RunResult r = install_in(d, {"-d", "x/y/z", "w"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* p : {"x", "x/y", "x/y/z", "w"}) EXPECT_EQ(mode_of(d / p), 0755) << p;
  r = install_in(d, {"-d", "-m", "700", "x/y/z", "p/q"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(mode_of(d / "x/y/z"), 0700);
  EXPECT_EQ(mode_of(d / "p"), 0700);
  // A file in the way fails that operand only.
  d.write("f", "");
  r = install_in(d, {"-d", "f/g", "ok"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("`f' exists but is not a directory"), std::string::npos) << r.err;
  EXPECT_EQ(mode_of(d / "ok"), 0755);

  r = install_in(d, {"-s", "-d", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "install: the strip option may not be used when installing a directory\n");
}

TEST(Install, SameFileAndNotRegular) {
  ScratchDir d;
  d.write("a", "x");
  d.mkdir("sub");
  RunResult r = install_in(d, {"a", "a"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "install: `a' and `a' are the same file\n");
  r = install_in(d, {"a", "./a"});
  EXPECT_EQ(r.err, "install: `a' and `./a' are the same file\n");
  r = install_in(d, {"sub", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "install: `sub' is not a regular file\n");
  mkfifo((d / "fifo").c_str(), 0644);
  r = install_in(d, {"a", "fifo"});
  EXPECT_EQ(r.err, "install: `fifo' is not a regular file\n");
  r = install_in(d, {"missing", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "install: missing: No such file or directory\n");
  // A failed file does not stop the others.
  d.mkdir("dir");
  r = install_in(d, {"missing", "a", "dir"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(d.read("dir/a"), "x");
}

TEST(Install, ReplacesReadOnlyTargetAtomically) {
  ScratchDir d;
  d.write("a", "new contents");
  d.write("b", "old", 0444);
  RunResult r = install_in(d, {"-m", "444", "a", "b"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(d.read("b"), "new contents");
  EXPECT_EQ(mode_of(d / "b"), 0444);
  // No temporary is left beside the target.
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(d.path()))
    names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"a", "b"}));
}

TEST(Install, ReadFailureKeepsTheOldTarget) {
  ScratchDir d;
  d.write("b", "good old target");
  // A regular file that opens but cannot be read from its start.
  RunResult r = install_in(d, {"/proc/self/mem", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "install: /proc/self/mem: Input/output error\n");
  EXPECT_EQ(d.read("b"), "good old target");
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(d.path()))
    names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"b"}));
}

TEST(Install, UnreadableSourceKeepsTheOldTarget) {
  ScratchDir d;
  d.write("b", "good old target");
  d.write("secret", "data", 0000);
  if (geteuid() == 0) GTEST_SKIP() << "the super-user may read any file";
  RunResult r = install_in(d, {"secret", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "install: secret: Permission denied\n");
  EXPECT_EQ(d.read("b"), "good old target");
}

TEST(Install, HelpVersionUsage) {
  ScratchDir d;
  d.write("a", "x");
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"a"}, {"--help"}}) {
    RunResult r = install_in(d, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, banner);
    EXPECT_EQ(r.out.rfind("Usage: install [OPTION]... SOURCE DEST           (1st format)\n"
                          "  or:  install [OPTION]... SOURCE... DIRECTORY   (2nd format)\n"
                          "  or:  install [OPTION]... DIRECTORY...          (3nd format)\n\n"
                          "  -c                  (ignored)\n",
                          0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("      --version       output version information and exit\n"),
              std::string::npos);
  }
  RunResult r = install_in(d, {"--version", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "XIL diskset 3.12\n");
  r = install_in(d, {"-q", "a", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "install: invalid option -- q\n" + banner +
                       "Try `install --help' for more information.\n");
}

TEST(Install, OwnerAndGroup) {
  ScratchDir d;
  d.write("a", "x");
  RunResult r = install_in(d, {"-o", "no-such-user-q", "a", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "install: invalid user `no-such-user-q'\n");
  r = install_in(d, {"-g", "no-such-group-q", "a", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "install: invalid group `no-such-group-q'\n");

  // Our own identity can always be given; another may be refused.
  std::string me = std::to_string(geteuid()), mine = std::to_string(getegid());
  r = install_in(d, {"-o", me, "-g", mine, "a", "b"});
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat((d / "b").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, geteuid());
  r = install_in(d, {"-o", "root", "a", "c"});
  if (geteuid() == 0) {
    EXPECT_EQ(r.status, 0);
  } else {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "install: cannot change ownership of `c': Operation not permitted\n");
  }
}

TEST(Install, StripRunsTheProgramFoundAlongPath) {
  ScratchDir d;
  d.write("a", "x");
  // A stand-in strip that records its arguments.
  d.write("tools/strip", "#!/bin/sh\necho \"$#:$1\" >> \"$(dirname \"$0\")/log\"\nexit 3\n", 0755);
  RunResult r = install_in(d, {"-s", "a", "b"}, {{"PATH", d / "tools" + ":/bin:/usr/bin"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(d.read("tools/log"), "1:b\n");
  EXPECT_EQ(mode_of(d / "b"), 0755);
}

TEST(Install, ResponseFile) {
  ScratchDir d;
  d.write("a", "x");
  d.write("args", "-m\n600\na\nb\n");
  EXPECT_EQ(install_in(d, {"@args"}).status, 0);
  EXPECT_EQ(mode_of(d / "b"), 0600);
}

}  // namespace
