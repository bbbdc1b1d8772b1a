// Black-box tests of test and its bracket form.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/harness.h"

using testsupport::run;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::ScratchDir;

namespace {

RunResult run_test(std::vector<std::string> args, const std::string& name = "test",
                   const std::string& cwd = "") {
  RunOptions o;
  o.args = std::move(args);
  o.argv0 = name;
  o.cwd = cwd;
  return run(testsupport::program_path(name), o);
}

const char banner[] = "\nXIL test, cmdset 1.12\n\n";

TEST(Test, HelpAloneAndWithOption) {
  for (const auto& [args, name] :
       std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{}, "test"}, {{"--help"}, "test"}, {{"--help", "]"}, "["}, {{"--help"}, "["}}) {
    RunResult r = run_test(args, name);
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(r.err, banner);
    const std::string usage = "Usage: " + name + " EXPRESSION\n  or:  [ EXPRESSION ]\n  or:  " +
                              name + " OPTION\n";
    EXPECT_EQ(r.out.substr(0, usage.size()), usage);
    EXPECT_NE(r.out.find("EXPRESSION is true or false and sets exit status.  It is one of:\n"),
              std::string::npos);
    const std::string tail =
        "Beware that parentheses need to be escaped by backslashes for shells.\n"
        "INTEGER may also be -l STRING, which evaluates to the length of STRING.\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  }
}

TEST(Test, Version) {
  RunResult r = run_test({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "test - XIL cmdset 1.12\n");
  r = run_test({"--ver", "]"}, "[");
  EXPECT_EQ(r.out, "test - XIL cmdset 1.12\n");
}

TEST(Test, ResultsAndSyntaxErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{""}, 1, ""},
      {{"-n"}, 0, ""},
      {{"-z", ""}, 0, ""},
      {{"!", "!", "x"}, 0, ""},
      {{"a", "=", "a", "-a", "b", "!=", "c"}, 0, ""},
      {{"!", "", "-a", ""}, 0, ""},
      {{"!", "x", "-a", "", "-o", ""}, 1, ""},
      {{"(", "", ")", "-o", "x"}, 0, ""},
      {{"-l", "ab", "-lt", "-l", "abc"}, 0, ""},
      {{"--help", "x"}, 1, "test: argument expected\n"},
      {{"5x", "-eq", "5"}, 1, "test: integer expression expected before -eq\n"},
      {{"3", "-gt", "abc"}, 1, "test: integer expression expected after -gt\n"},
      {{"-l", "abc", "-nt", "x"}, 1, "test: -nt does not accept -l\n"},
      {{"-l", "a", "-ef", "b"}, 1, "test: -ef does not accept -l\n"},
      {{"-q", "x"}, 1, "test: -q: unary operator expected\n"},
      {{"a", "b", "c"}, 1, "test: b: binary operator expected\n"},
      {{"a", "b"}, 1, "test: argument expected\n"},
      {{"a", "=", "b", "c"}, 1, "test: too many arguments\n"},
      {{"(", "x"}, 1, "test: argument expected\n"},
      {{"(", "a", "b", "c"}, 1, "test: ')' expected, found b\n"},
      {{"2147483648", "-gt", "0"}, 1, "test: integer expression expected before -gt\n"},
      {std::vector<std::string>(30000, "("), 1, "test: argument expected\n"},
  };
  for (const Case& c : cases) {
    RunResult r = run_test(c.args);
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "]";
    EXPECT_EQ(r.status, c.status) << joined;
    EXPECT_EQ(r.err, c.err) << joined;
    EXPECT_EQ(r.out, "") << joined;
  }
}

TEST(Test, BracketForm) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{}, 1, ""},
      {{"]"}, 1, ""},
      {{"x"}, 1, ""},
      {{"x", "]"}, 0, ""},
      {{"", "]"}, 1, ""},
      {{"x", "y"}, 1, "[: missing `]'\n"},
      {{"a", "=", "a", "]"}, 0, ""},
      {{"a", "b", "]"}, 1, "[: argument expected\n"},
  };
  for (const Case& c : cases) {
    RunResult r = run_test(c.args, "[");
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST(Test, FileTests) {
  ScratchDir d;
  d.write("file", "data");
  d.write("empty", "");
  d.write("script", "#!/bin/sh\n", 0755);
  d.write("locked", "x", 0000);
  d.mkdir("dir");
  d.touch("old", -1000);
  d.touch("new", 0);
  chmod((d / "file").c_str(), 04644);
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"-e", "file"}, 0},   {{"-a", "file"}, 0},     {{"-e", "missing"}, 1},
      {{"-f", "file"}, 0},   {{"-f", "dir"}, 1},      {{"-d", "dir"}, 0},
      {{"-s", "file"}, 0},   {{"-s", "empty"}, 1},    {{"-u", "file"}, 0},
      {{"-u", "empty"}, 1},  {{"-g", "file"}, 1},     {{"-x", "script"}, 0},
      {{"-x", "file"}, 1},   {{"-r", "file"}, 0},     {{"-w", "file"}, 0},
      {{"-b", "file"}, 1},   {{"-k", "dir"}, 1},      {{"-L", "file"}, 1},
      {{"-h", "missing"}, 1}, {{"-c", "/dev/null"}, 0}, {{"-p", "file"}, 1},
      {{"-S", "file"}, 1},   {{"-O", "file"}, 0},     {{"-G", "file"}, 0},
      {{"new", "-nt", "old"}, 0}, {{"old", "-nt", "new"}, 1}, {{"old", "-ot", "new"}, 0},
      {{"missing", "-nt", "file"}, 1}, {{"file", "-ot", "missing"}, 1},
      {{"file", "-ef", "./file"}, 0}, {{"file", "-ef", "empty"}, 1},
      {{"-e", ""}, 1},
  };
  for (const Case& c : cases) {
    RunResult r = run_test(c.args, "test", d.path());
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.err, "");
  }
}

TEST(Test, TerminalTests) {
  // Under the harness no descriptor is a terminal; "-t x" tests descriptor 1.
  EXPECT_EQ(run_test({"-t"}).status, 0);
  EXPECT_EQ(run_test({"-t", "0"}).status, 1);
  EXPECT_EQ(run_test({"-t", "x"}).status, 1);
  RunOptions o;
  o.args = {"-t", "1"};
  o.argv0 = "test";
  EXPECT_EQ(testsupport::run_in_pty(testsupport::program_path("test"), o).status, 0);
}

TEST(Test, ResponseFileArguments) {
  ScratchDir d;
  d.write("args", "a\n=\na\n");
  EXPECT_EQ(run_test({"@args"}, "test", d.path()).status, 0);
}

}  // namespace
