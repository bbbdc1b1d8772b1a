// Black-box tests of runwith and whoids.
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <string>

#include "tests/support/harness.h"

using testsupport::run;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::ScratchDir;

namespace {

RunResult tool(const std::string& name, std::vector<std::string> args, bool clean = false,
               std::map<std::string, std::string> env = {}) {
  RunOptions o;
  o.args = std::move(args);
  o.argv0 = name;
  o.clean_env = clean;
  o.env_set = std::move(env);
  return run(testsupport::program_path(name), o);
}

TEST(Runwith, PrintsTheEnvironment) {
  RunResult r = tool("runwith", {}, true, {{"B", "2"}, {"A", "1"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("A=1\n"), std::string::npos);
  EXPECT_NE(r.out.find("B=2\n"), std::string::npos);

  EXPECT_EQ(tool("runwith", {"-i", "A=1", "B=2"}).out, "A=1\nB=2\n");
  EXPECT_EQ(tool("runwith", {"-", "A=1"}).out, "A=1\n");
  EXPECT_EQ(tool("runwith", {"--ignore-environment", "A=1", "A=3"}).out, "A=3\n");

  r = tool("runwith", {"-u", "X", "--unset=Y"}, true, {{"X", "1"}, {"Y", "2"}, {"Z", "3"}});
  EXPECT_EQ(r.out.find("X="), std::string::npos);
  EXPECT_EQ(r.out.find("Y="), std::string::npos);
  EXPECT_NE(r.out.find("Z=3\n"), std::string::npos);
}

TEST(Runwith, RunsTheCommand) {
  RunResult r = tool("runwith", {"-i", "A=1", "sh", "-c", "echo \"$A\"; exit 4"}, false,
                     {{"PATH", "/bin:/usr/bin"}});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "1\n");
  // An operand without "=" is the command, even after assignments.
  ScratchDir d;
  d.write("B", "#!/bin/sh\necho \"ran B with A=$A and $1\"\n", 0755);
  r = tool("runwith", {"A=1", "B", "arg"}, false, {{"PATH", d.path()}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ran B with A=1 and arg\n");
}

TEST(Runwith, CommandThatCannotRun) {
  RunResult r = tool("runwith", {"nosuchcommand"});
  EXPECT_EQ(r.status, 127);
  EXPECT_EQ(r.err, "runwith: nosuchcommand: No such file or directory\n");
  ScratchDir d;
  d.write("plain", "data", 0644);
  r = tool("runwith", {d / "plain"});
  EXPECT_EQ(r.status, 126);
  EXPECT_EQ(r.err, "runwith: " + (d / "plain") + ": Permission denied\n");
}

const std::string runwith_help =
    "Usage: runwith [OPTION]... [-] [NAME=VALUE]... [COMMAND [ARG]...]\n"
    "\n  -u, --unset=NAME           remove variable from the environment\n"
    "  -i, --ignore-environment   start with an empty environment\n"
    "      --help                 display this help and exit\n"
    "      --version              output version information and exit\n"
    "\nA mere - implies -i.  If no COMMAND, print the resulting environment.\n";

TEST(Runwith, HelpAndVersion) {
  for (const char* opt : {"--help", "-?"}) {
    RunResult r = tool("runwith", {opt});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "\nXIL runwith, cmdset 1.12\n\n");
    EXPECT_EQ(r.out, runwith_help);
  }
  RunResult r = tool("runwith", {"-x"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "runwith: invalid option -- x\n\nXIL runwith, cmdset 1.12\n\n");
  EXPECT_EQ(r.out, runwith_help);
  r = tool("runwith", {"--version", "--help"});
  EXPECT_EQ(r.out, "runwith - XIL cmdset 1.12\n");
}

std::string user_of(uid_t uid) {
  struct passwd* pw = getpwuid(uid);
  return pw ? pw->pw_name : "";
}
std::string group_of(gid_t gid) {
  struct group* gr = getgrgid(gid);
  return gr ? gr->gr_name : "";
}

TEST(Whoids, PrintsOurIdentities) {
  std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
  RunResult r = tool("whoids", {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "uid=" + uid + "(" + user_of(getuid()) + ") gid=" + gid + "(" +
                       group_of(getgid()) + ")\n");
  EXPECT_EQ(tool("whoids", {"-u"}).out, std::to_string(geteuid()) + "\n");
  EXPECT_EQ(tool("whoids", {"-ur"}).out, uid + "\n");
  EXPECT_EQ(tool("whoids", {"-un"}).out, user_of(geteuid()) + "\n");
  EXPECT_EQ(tool("whoids", {"--group"}).out, std::to_string(getegid()) + "\n");
  EXPECT_EQ(tool("whoids", {"-gn"}).out, group_of(getegid()) + "\n");
  std::string groups = tool("whoids", {"-G"}).out;
  EXPECT_EQ(groups.rfind(gid, 0), 0u) << groups;
}

TEST(Whoids, NamedUser) {
  RunResult r = tool("whoids", {"root"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "uid=0(root) gid=0(root)\n");
  EXPECT_EQ(tool("whoids", {"-Gn", "root"}).out.rfind("root", 0), 0u);
  // A name the user database does not know selects our own identities.
  r = tool("whoids", {"no-such-user-q"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, tool("whoids", {}).out);
  EXPECT_EQ(tool("whoids", {"-Gn", "no-such-user-q"}).out, tool("whoids", {"-Gn"}).out);
}

TEST(Whoids, UsageErrors) {
  RunResult r = tool("whoids", {"-ug"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "whoids: cannot print only user and only group\n");
  r = tool("whoids", {"-n"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "whoids: cannot print only names or real IDs in default format\n");
  r = tool("whoids", {"a", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Try `whoids --help' for more information.\n");
  EXPECT_EQ(r.out, "");

  r = tool("whoids", {"-z"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "whoids: invalid option -- z\n\nXIL whoids, cmdset 1.12\n\n");
  EXPECT_EQ(r.out.rfind("Usage: whoids [OPTION]... [USERNAME]\n\n  -g, --group     print only the group ID\n", 0), 0u);
  EXPECT_EQ(tool("whoids", {"--version"}).out, "whoids - XIL cmdset 1.12\n");
}

}  // namespace
