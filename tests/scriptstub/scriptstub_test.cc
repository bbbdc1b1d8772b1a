// Black-box tests of scriptstub: a copy named NAME.exe runs the script NAME with its
// interpreter, the script's path and the copy's arguments, and gives back the status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/support/harness.h"

using testsupport::run;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::ScratchDir;

namespace {

// Puts a copy of scriptstub at `relative` in the scratch directory.
std::string copy_stub(const ScratchDir& dir, const std::string& relative) {
  std::string to = dir / relative;
  std::filesystem::create_directories(std::filesystem::path(to).parent_path());
  std::filesystem::copy_file(testsupport::program_path("scriptstub"), to,
                             std::filesystem::copy_options::overwrite_existing);
  return to;
}

// An interpreter line of exactly `length` characters: "#!", the interpreter, " ", and
// one more word of "p"s filling the rest.
std::string line_of(std::size_t length, const std::string& interpreter) {
  return "#!" + interpreter + " " + std::string(length - 3 - interpreter.size(), 'p');
}

// An interpreter that shows the command it was given, one word in brackets each.
const char* const show_words = "#!/bin/sh\nprintf '[%s]' \"$@\"\n";

RunResult run_copy(const std::string& copy, std::vector<std::string> args,
                   std::optional<std::string> argv0 = {}, std::string cwd = {}) {
  RunOptions o;
  o.args = std::move(args);
  o.argv0 = argv0 ? *argv0 : copy;
  o.cwd = std::move(cwd);
  return run(copy, o);
}

TEST(Scriptstub, RunsTheInterpreterOfTheScript) {
  struct Case {
    const char* what;
    const char* interpreter;  // must exist for the case to run
    std::string script;
    std::vector<std::string> args;
    std::string out;
    int status;
  } cases[] = {
      {"shell", "/bin/sh", "#!/bin/sh\necho \"$0|$1|$2\"\nexit 3\n", {"a b", "c"}, "@|a b|c\n", 3},
      {"perl with an option", "/usr/bin/perl",
       "#!/usr/bin/perl -w\nprint \"$0|@ARGV|$^W\\n\"; exit 4;\n", {"x", "y"}, "@|x y|1\n", 4},
      {"python with an option", "/usr/bin/python3",
       "#!/usr/bin/python3 -S\nimport sys\nprint(sys.argv[0] + '|' + '|'.join(sys.argv[1:]))\n"
       "sys.exit(5)\n",
       {"1", "2", "3"}, "@|1|2|3\n", 5},
      {"no interpreter line", "/bin/sh", "echo \"plain $0 $#\"\n", {"p", "q"}, "plain @ 2\n", 0},
      {"empty interpreter line", "/bin/sh", "#!  \necho \"empty $1\"\n", {"e"}, "empty e\n", 0},
      {"CR LF line end", "/bin/sh", "#!/bin/sh -e\r\nexit 7\r\n", {}, "", 7},
      {"ended by a signal", "/bin/sh", "#!/bin/sh\nkill -TERM $$\n", {}, "", 128 + 15},
  };
  for (const Case& c : cases) {
    if (access(c.interpreter, X_OK) != 0) {
      ADD_FAILURE() << c.interpreter << " is not installed; the case '" << c.what << "' needs it";
      continue;
    }
    ScratchDir d;
    d.write("tool", c.script, 0644);
    std::string copy = copy_stub(d, "tool.exe");
    RunResult r = run_copy(copy, c.args);
    std::string out = c.out;
    std::size_t at = out.find('@');
    if (at != std::string::npos) out.replace(at, 1, d / "tool");
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, out) << c.what;
  }
}

TEST(Scriptstub, BuildsTheCommandFromTheLineAndArguments) {
  ScratchDir d;
  d.write("show", show_words, 0755);
  const std::string longest = line_of(999, d / "show");
  const std::string fill = longest.substr(longest.rfind(' ') + 1);
  struct Case {
    const char* what;
    std::string first_line;
    std::vector<std::string> args;
    std::string words;  // @ stands for the script path
  } cases[] = {
      {"option", "#!" + d / "show" + " -x\n", {"1", "two words"}, "[-x][@][1][two words]"},
      {"words split at spaces", "#!" + d / "show" + "  a   b\n", {}, "[a][b][@]"},
      {"tabs stay in a word", "#!" + d / "show" + " a\tb\n", {}, "[a\tb][@]"},
      {"CR LF", "#!" + d / "show" + " a\r\n", {"z"}, "[a][@][z]"},
      // 999 characters are the longest line read whole, whatever its line end.
      {"999 characters", longest + "\n", {}, "[" + fill + "][@]"},
      {"999 characters, CR LF", longest + "\r\n", {}, "[" + fill + "][@]"},
  };
  for (const Case& c : cases) {
    d.write("tool", c.first_line + "body\n");
    RunResult r = run_copy(copy_stub(d, "tool.exe"), c.args);
    std::string words = c.words;
    words.replace(words.find('@'), 1, d / "tool");
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, words) << c.what;
  }

  // No fixed limit on the number of arguments.
  d.write("tool", "#!" + d / "show" + "\n");
  std::vector<std::string> many;
  for (int i = 0; i < 300; ++i) many.push_back(std::to_string(i));
  RunResult r = run_copy(copy_stub(d, "tool.exe"), many);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '['), 301);
  EXPECT_TRUE(r.out.ends_with("[298][299]"));
}

TEST(Scriptstub, FindsTheScriptFromHowItWasStarted) {
  ScratchDir d;
  d.write("show", show_words, 0755);
  std::string line = "#!" + d / "show" + "\n";
  d.write("bin/tool", line);
  d.write("v1.2/tool", line);
  d.write("bin/tool.pl", line);
  d.mkdir("elsewhere");
  std::string backslashed = d / "bin/tool.exe";
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  struct Case {
    const char* what;
    std::string copy;
    std::optional<std::string> argv0;
    std::string script;
  } cases[] = {
      {"full path", "bin/tool.exe", {}, "bin/tool"},
      {"bare name", "bin/tool.exe", "tool.exe", "bin/tool"},
      {"backslashes", "bin/tool.exe", backslashed, "bin/tool"},
      {"capital EXE", "bin/tool.EXE", {}, "bin/tool"},
      {"dot only in a directory", "v1.2/tool.exe", d / "v1.2/tool", "v1.2/tool"},
      {"other endings stay", "bin/tool.pl.exe", {}, "bin/tool.pl"},
  };
  for (const Case& c : cases) {
    std::string copy = copy_stub(d, c.copy);
    RunResult r = run_copy(copy, {"arg"}, c.argv0, d / "elsewhere");
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, "[" + d / c.script + "][arg]") << c.what;
    std::filesystem::remove(copy);
  }
}

TEST(Scriptstub, FailuresAreReported) {
  ScratchDir d;
  std::string long_line = line_of(1000, "/bin/sh") + "\n";
  struct Case {
    const char* what;
    std::optional<std::string> script;  // none: no script at all
    std::string copy;
    int status;
    std::string err;  // @ stands for the script path; matched as a part of standard error
  } cases[] = {
      {"missing interpreter", "#!/no/such/interpreter -q\n", "tool.exe", 255,
       "tool.exe: cannot run /no/such/interpreter: No such file or directory\n"},
      {"interpreter line too long", long_line, "tool.exe", 255,
       "tool.exe: @: the interpreter line is longer than 999 characters\n"},
      {"copy without .exe", std::nullopt, "tool", 255,
       "tool: @: is this program itself; name the copy @.exe\n"},
      // The shell is started on the missing script and says so itself.
      {"missing script", std::nullopt, "tool.exe", 2, "@"},
  };
  for (const Case& c : cases) {
    if (c.script) d.write("tool", *c.script);
    std::string copy = copy_stub(d, c.copy);
    RunResult r = run_copy(copy, {});
    std::string err = c.err;
    for (std::size_t at; (at = err.find('@')) != std::string::npos;) err.replace(at, 1, d / "tool");
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(err), std::string::npos) << c.what << ": " << r.err;
    std::filesystem::remove(d / "tool");
    std::filesystem::remove(copy);
  }

  // A long first line that is no interpreter line is only a comment.
  d.write("tool", "#" + std::string(1200, 'x') + "\necho ran\n");
  RunResult r = run_copy(copy_stub(d, "tool.exe"), {});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ran\n");
}

}  // namespace
