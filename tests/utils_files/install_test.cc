// Black-box tests of install: the three forms, modes, replacing targets, failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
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
    // A mode without the owner's read bit keeps the copy from anyone but the super-user.
    if ((c.mode & 0400) || geteuid() == 0) {
      EXPECT_EQ(d.read("b"), "contents\n");
    }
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

namespace {

// Runs install (with an optional shell preamble) as a user who cannot write a
// directory that is not its own: ourselves, or nobody when we are the super-user.
// Empty when that cannot be done here.
std::optional<RunResult> install_unprivileged(const ScratchDir& d, const std::string& arguments,
                                              const std::string& preamble = "") {
  const std::string program = testsupport::program_path("install");
  const std::string script = "PATH=" + program.substr(0, program.rfind('/')) + ":$PATH; " +
                             preamble + "exec install " + arguments;
  RunOptions o;
  o.cwd = d.path();
  o.argv0 = "sh";
  if (geteuid() != 0) {
    o.args = {"-c", script};
    return run("/bin/sh", o);
  }
  if (access("/usr/bin/setpriv", X_OK) != 0 || !getpwnam("nobody")) return std::nullopt;
  // nobody must be able to reach the program and the source (a build tree under a
  // private home directory is out of its reach).
  o.args = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "/bin/sh", "-c",
            "PATH=" + program.substr(0, program.rfind('/')) + " && install --version && [ -r src ]"};
  if (run("/usr/bin/setpriv", o).status != 0) return std::nullopt;
  o.args = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "/bin/sh", "-c", script};
  return run("/usr/bin/setpriv", o);
}

// Makes a file the unprivileged user's own (see above).
void hand_over(const std::string& path) {
  if (geteuid() != 0) return;
  const struct passwd* pw = getpwnam("nobody");
  ASSERT_NE(pw, nullptr);
  ASSERT_EQ(chown(path.c_str(), pw->pw_uid, static_cast<gid_t>(-1)), 0);
}

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// The super-user may read any file: it tries as nobody.
TEST(Install, UnreadableSourceKeepsTheOldTarget) {
  ScratchDir d;
  d.write("b", "good old target");
  d.write("secret", "data", 0000);
  d.write("src", "readable");  // what install_unprivileged tries nobody's reach with
  hand_over(d.path());
  hand_over(d / "b");
  std::optional<RunResult> r = install_unprivileged(d, "secret b");
  if (!r) GTEST_SKIP() << "no unprivileged user who can run install here (setpriv, nobody)";
  EXPECT_EQ(r->status, 1);
  EXPECT_EQ(r->err, "install: secret: Permission denied\n");
  EXPECT_EQ(d.read("b"), "good old target");
  EXPECT_EQ(names_in(d.path()), (std::set<std::string>{"b", "secret", "src"}));
}

// A full disk, a failing device, interrupted and short writes, injected into the copy:
// a failure keeps the old target (or makes none) and leaves no temporary behind.
TEST(Install, InjectedWriteFaults) {
  struct Case {
    const char* faults;
    bool old_target;
    int status;
    const char* err;
    const char* content;  // the target afterwards, null: none
  };
  const Case cases[] = {
      {"interrupt,short", true, 0, "", "new and longer contents\n"},
      {"enospc@4", true, 1, "install: t: No space left on device\n", "old\n"},
      {"short,enospc@10", true, 1, "install: t: No space left on device\n", "old\n"},
      {"eio@0", true, 1, "install: t: Input/output error\n", "old\n"},
      {"enospc@3", false, 1, "install: t: No space left on device\n", nullptr},
  };
  for (const Case& c : cases) {
    ScratchDir d;
    d.write("src", "new and longer contents\n", 0644);
    if (c.old_target) d.write("t", "old\n", 0644);
    RunResult r = install_in(d, {"-m", "0644", "src", "t"}, {{"TOOLSET_IO_FAULTS", c.faults}});
    EXPECT_EQ(r.status, c.status) << c.faults;
    EXPECT_EQ(r.err, c.err) << c.faults;
    if (c.content) {
      EXPECT_EQ(d.read("t"), c.content) << c.faults;
    } else {
      EXPECT_FALSE(d.exists("t")) << c.faults;
    }
    EXPECT_EQ(names_in(d.path()).size(), c.old_target || c.status == 0 ? 2u : 1u) << c.faults;
  }
}

// A directory the user cannot write: no temporary can be made beside the target, so
// it is rewritten in place, or the install fails and leaves it as it was. Never is a
// mode widened for the rewrite.
TEST(Install, InPlaceRewriteNeverWidensOrDestroys) {
  struct Case {
    const char* what;
    int old_mode;         // -1: no old target
    const char* preamble;
    const char* mode;     // -m
    int status;
    const char* content;  // afterwards; nullptr: no file
    int final_mode;
    const char* message;
  };
  const Case cases[] = {
      {"writable target", 0666, "", "0640", 0, "new and longer contents\n", 0640, ""},
      {"read-only target", 0444, "", "0644", 1, "old\n", 0444, "install: ro/t: Permission denied\n"},
      {"no room for the longer content", 0666, "trap '' XFSZ; ulimit -f 0; ", "0644", 1, "old\n",
       0666, "install: ro/t: File too large\n"},
      {"new target", -1, "", "0644", 1, nullptr, 0, "install: ro/t: Permission denied\n"},
  };
  for (const Case& c : cases) {
    ScratchDir d;
    d.write("src", "new and longer contents\n", 0644);
    d.mkdir("ro");
    if (c.old_mode >= 0) {
      d.write("ro/t", "old\n", c.old_mode);
      hand_over(d / "ro/t");
    }
    ASSERT_EQ(chmod((d / "ro").c_str(), 0555), 0);
    std::optional<RunResult> r =
        install_unprivileged(d, std::string("-m ") + c.mode + " src ro/t", c.preamble);
    if (!r) {
      chmod((d / "ro").c_str(), 0755);
      GTEST_SKIP() << "no unprivileged user who can run install here (setpriv, nobody)";
    }
    EXPECT_EQ(r->status, c.status) << c.what;
    EXPECT_EQ(r->err, c.message) << c.what;
    if (c.content) {
      EXPECT_EQ(d.read("ro/t"), c.content) << c.what;
      EXPECT_EQ(mode_of(d / "ro/t"), c.final_mode) << c.what;
    } else {
      EXPECT_FALSE(d.exists("ro/t")) << c.what;
    }
    EXPECT_EQ(names_in(d / "ro").size(), c.old_mode >= 0 ? 1u : 0u) << c.what;
    chmod((d / "ro").c_str(), 0755);
  }
}

// A program that is running cannot be rewritten: "Text file busy", and it keeps its
// mode (it is not opened up for others to write).
TEST(Install, BusyProgramKeepsItsMode) {
  if (access("/bin/sleep", X_OK) != 0) GTEST_SKIP() << "no /bin/sleep to run";
  ScratchDir d;
  d.write("src", "new\n", 0644);
  d.mkdir("ro");
  d.write("ro/busy", testsupport::read_file("/bin/sleep"), 0755);
  hand_over(d / "ro/busy");
  ASSERT_EQ(chmod((d / "ro").c_str(), 0555), 0);
  // The program runs once its start has closed the pipe (close-on-exec).
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  const std::string busy = d / "ro/busy";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    execl(busy.c_str(), "busy", "600", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char c;
  while (read(fds[0], &c, 1) > 0) {
  }
  close(fds[0]);
  std::optional<RunResult> r = install_unprivileged(d, "-m 0644 src ro/busy");
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  chmod((d / "ro").c_str(), 0755);
  if (!r) GTEST_SKIP() << "no unprivileged user who can run install here (setpriv, nobody)";
  EXPECT_EQ(r->status, 1);
  EXPECT_EQ(r->err, "install: ro/busy: Text file busy\n");
  EXPECT_EQ(mode_of(busy), 0755);
}

// -d gives the directory itself its mode and owner: a symbolic link planted at the
// last component is refused, and what it points to is left alone.
TEST(Install, DirectoryNeverFollowsALinkAtTheEnd) {
  for (const char* name : {"plant/build", "plant/build/"}) {
    ScratchDir d;
    d.mkdir("victim");
    ASSERT_EQ(chmod((d / "victim").c_str(), 0700), 0);
    d.mkdir("plant");
    ASSERT_EQ(symlink("../victim", (d / "plant/build").c_str()), 0);
    const std::string me = std::to_string(geteuid());
    RunResult r = install_in(d, {"-d", "-m", "0777", "-o", me, name});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err, std::string("install: `") + name +
                         "' is a symbolic link: its mode and owner are left alone\n");
    EXPECT_EQ(mode_of(d / "victim"), 0700) << name;
  }
  // A real directory at the end is still given its mode.
  ScratchDir d;
  d.mkdir("x");
  RunResult r = install_in(d, {"-d", "-m", "0750", "x/", "x/y"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(mode_of(d / "x"), 0750);
  EXPECT_EQ(mode_of(d / "x/y"), 0750);
}

// Numbers that are no user or group number are refused, never taken as "no change".
TEST(Install, OutOfRangeOwnerAndGroupNumbers) {
  ScratchDir d;
  d.write("a", "x");
  const struct {
    const char* option;
    const char* value;
    const char* message;
  } cases[] = {
      {"-o", "4294967295", "install: invalid user `4294967295'\n"},
      {"-o", "4294967296", "install: invalid user `4294967296'\n"},
      {"-o", "99999999999999999999", "install: invalid user `99999999999999999999'\n"},
      {"-g", "4294967295", "install: invalid group `4294967295'\n"},
      {"-g", "18446744073709551617", "install: invalid group `18446744073709551617'\n"},
  };
  for (const auto& c : cases) {
    RunResult r = install_in(d, {c.option, c.value, "a", "b"});
    EXPECT_EQ(r.status, 1) << c.value;
    EXPECT_EQ(r.err, c.message);
    EXPECT_FALSE(d.exists("b"));
  }
}

// A signal that ends install during a copy takes the temporary with it; the old
// target stays. The copy is caught when its temporary appears (inotify), from a
// source long enough to be still under way; should it end first, a longer one is
// tried.
TEST(Install, SignalRemovesTheTemporary) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    bool caught = false;
    for (off_t size = off_t{64} << 20; !caught && size <= (off_t{1} << 30); size *= 4) {
      ScratchDir d;
      d.write("t", "old target\n");
      {
        const int fd = open((d / "src").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);  // sparse: quick to read
        close(fd);
      }
      const int watch = inotify_init1(IN_CLOEXEC);
      ASSERT_GE(watch, 0);
      ASSERT_GE(inotify_add_watch(watch, d.path().c_str(), IN_CREATE), 0);
      const std::string program = testsupport::program_path("install");
      const std::string src = d / "src", target = d / "t";
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        execl(program.c_str(), "install", src.c_str(), target.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      alignas(inotify_event) char events[4096];
      pollfd p{watch, POLLIN, 0};
      ASSERT_EQ(poll(&p, 1, 60000), 1) << "no temporary appeared";
      ASSERT_GT(read(watch, events, sizeof events), 0);
      kill(pid, sig);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      close(watch);
      if (WIFEXITED(status)) {
        ASSERT_EQ(WEXITSTATUS(status), 0);
        continue;  // done before the signal came
      }
      caught = true;
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), sig);
      EXPECT_EQ(names_in(d.path()), (std::set<std::string>{"src", "t"})) << "signal " << sig;
      EXPECT_EQ(d.read("t"), "old target\n");
    }
    EXPECT_TRUE(caught) << "every copy ended before signal " << sig;
  }
}

}  // namespace
