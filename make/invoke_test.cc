#include "make/invoke.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/harness.h"

using namespace mk;

namespace {

std::vector<std::string> words(char** argv) {
  std::vector<std::string> out;
  for (char** a = argv; a && *a; ++a) out.push_back(*a);
  free_argv(argv);
  return out;
}

std::vector<std::string> split(const char* line, const char* shell, const char* ifs = nullptr) {
  return words(build_command_argv(line, nullptr, shell, ifs));
}

using W = std::vector<std::string>;

TEST(Invoke, InterpreterNamesAndBuiltins) {
  EXPECT_TRUE(is_command_interpreter("cmd"));
  EXPECT_TRUE(is_command_interpreter("C:\\OS2\\CMD.EXE"));
  EXPECT_TRUE(is_command_interpreter("/usr/local/bin/4os2.exe"));
  EXPECT_FALSE(is_command_interpreter("/bin/sh"));
  EXPECT_FALSE(is_command_interpreter("cmdx"));
  EXPECT_TRUE(is_builtin("ECHO"));
  EXPECT_TRUE(is_builtin("vol"));
  EXPECT_FALSE(is_builtin("echox"));
  EXPECT_TRUE(is_batch_file("build.cmd"));
  EXPECT_TRUE(is_batch_file("x.bat.txt"));
  EXPECT_FALSE(is_batch_file("prog.exe"));
}

// The OS/2-style interpreter: direct splitting where possible.
TEST(Invoke, DirectSplittingWithAnOs2Interpreter) {
  struct Case {
    const char* line;
    W expected;
  } cases[] = {
      {"  cc -c foo.c", {"cc", "-c", "foo.c"}},
      {"prog \"a b\" 'c d'", {"prog", "a b", "c d"}},
      {"prog a\\b a\\*", {"prog", "a\\b", "a*"}},
      {"prog x=1", {"prog", "x=1"}},
      {"prog a\\\n\tb", {"prog", "a", "b"}},
      // To the interpreter: built-ins, metacharacters, assignments, open quotes.
      {"echo hi", {"cmd", "/c", "echo", "hi"}},
      {"a | b", {"cmd", "/c", "a", "|", "b"}},
      {"X=1 prog", {"cmd", "/c", "X=1", "prog"}},
      {"prog \"abc", {"cmd", "/c", "prog", "abc"}},
      {"dir", {"cmd", "/c", "dir"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split(c.line, "cmd"), c.expected) << c.line;
  EXPECT_TRUE(split("   ", "cmd").empty());
  // An IFS holding more than blanks sends the line to the interpreter.
  EXPECT_EQ(split("prog a", "cmd", ":"), (W{"cmd", "/c", "prog", "a"}));
}

// A Unix-style shell always gets the whole line as one argument.
TEST(Invoke, UnixShellGetsTheWholeLine) {
  EXPECT_EQ(split("echo 'a  b' | tr a-z A-Z > \"out file\"", "/bin/sh"),
            (W{"/bin/sh", "-c", "echo 'a  b' | tr a-z A-Z > \"out file\""}));
  EXPECT_EQ(split("printf 'x\\ny'", "/bin/sh"), (W{"/bin/sh", "-c", "printf 'x\\ny'"}));
  EXPECT_EQ(split("echo a \\\n\t  b", "/bin/sh"), (W{"/bin/sh", "-c", "echo a  b"}));
}

// With the default /bin/sh, a line that needs nothing of the shell is started with
// its own words; anything the shell would read differently keeps the shell.
TEST(Invoke, SimpleLinesSkipTheDefaultShell) {
  struct Case {
    const char* line;
    W direct;  // empty: the shell form
  };
  const Case cases[] = {
      {"cc -c -DX=1 -o a.o a.c", {"cc", "-c", "-DX=1", "-o", "a.o", "a.c"}},
      {"  /usr/bin/ar  rvU lib.a\ta.o ", {"/usr/bin/ar", "rvU", "lib.a", "a.o"}},
      {"tool a%b,c:d@e+f", {"tool", "a%b,c:d@e+f"}},
      {"X=1 tool", {}},  // an assignment word
      {"tool=1", {}},
      {"tool $HOME", {}},  // expansions, quotes, globs, redirections, lists
      {"tool `date`", {}},
      {"tool 'a b'", {}},
      {"tool \"a\"", {}},
      {"tool a\\ b", {}},
      {"tool *.c", {}},
      {"tool a?", {}},
      {"tool [ab]", {}},
      {"tool {a,b}", {}},
      {"tool ~/x", {}},
      {"tool # note", {}},
      {"tool > out", {}},
      {"tool < in", {}},
      {"tool | cat", {}},
      {"tool && tool", {}},
      {"tool; tool", {}},
      {"(tool)", {}},
      {"! tool", {}},
      {"tool\rx", {}},
      {"echo a", {}},  // built-ins and reserved words
      {"cd dir", {}},
      {"test -f x", {}},
      {"true", {}},
      {"exec tool", {}},
      {"if", {}},
  };
  for (const Case& c : cases) {
    char** argv = build_command_argv(c.line, nullptr, "/bin/sh", nullptr);
    bool direct = runs_without_shell(argv);
    W got = words(argv);
    if (c.direct.empty()) {
      EXPECT_FALSE(direct) << c.line;
      ASSERT_EQ(got.size(), 3u) << c.line;
      EXPECT_EQ(got[0], "/bin/sh");
    } else {
      EXPECT_TRUE(direct) << c.line;
      EXPECT_EQ(got, c.direct) << c.line;
    }
  }
  // Another shell, or an IFS of the makefile's, gets every line.
  EXPECT_EQ(split("cc -c a.c", "/bin/bash").front(), "/bin/bash");
  EXPECT_EQ(split("cc -c a.c", "/bin/sh", " ").front(), "/bin/sh");
  // A newline ends the line when the rest is wanted, else the shell gets it.
  const char* rest = nullptr;
  char** argv = build_command_argv("cc a.c\ncc b.c", &rest, "/bin/sh", nullptr);
  EXPECT_TRUE(runs_without_shell(argv));
  EXPECT_EQ(words(argv), (W{"cc", "a.c"}));
  EXPECT_STREQ(rest, "cc b.c");
  EXPECT_EQ(split("cc a.c\ncc b.c", "/bin/sh").front(), "/bin/sh");
}

TEST(Invoke, RestIsTheTextAfterTheFirstNewline) {
  const char* rest = nullptr;
  const char* line = "echo one\necho two";
  EXPECT_EQ(words(build_command_argv(line, &rest, "/bin/sh", nullptr)),
            (W{"/bin/sh", "-c", "echo one"}));
  ASSERT_NE(rest, nullptr);
  EXPECT_STREQ(rest, "echo two");
  EXPECT_EQ(words(build_command_argv("prog 'a\nb' c\nnext", &rest, "cmd", nullptr)),
            (W{"cmd", "/c", "prog", "a"}));  // the quote is still open
  EXPECT_STREQ(rest, "b' c\nnext");
  free_argv(build_command_argv("prog a", &rest, "cmd", nullptr));
  EXPECT_EQ(rest, nullptr);
}

TEST(Invoke, ProgramSearchTriesExtensionsAlongThePath) {
  testsupport::ScratchDir dir;
  dir.write("bin/tool.exe", "#!/bin/sh\n", 0755);
  dir.write("bin/plain", "#!/bin/sh\n", 0644);
  dir.write("other/plain", "#!/bin/sh\n", 0755);
  std::string path = dir / "bin" + ":" + dir / "other";
  std::string found;
  ASSERT_TRUE(find_program("tool", path.c_str(), found));
  EXPECT_EQ(found, dir / "bin/tool.exe");
  ASSERT_TRUE(find_program("plain", path.c_str(), found));
  EXPECT_EQ(found, dir / "other/plain");  // the first one is not executable
  EXPECT_FALSE(find_program("tool.exx", path.c_str(), found));
  EXPECT_FALSE(find_program("missing", path.c_str(), found));
  ASSERT_TRUE(find_in_path("/no/such/prog", path.c_str(), found));  // a directory part
  EXPECT_EQ(found, "/no/such/prog");
  ASSERT_TRUE(find_in_path("sh", "", found));  // the default path
  EXPECT_EQ(found, "/bin/sh");
}

TEST(Invoke, DefaultShellPrefersMakeShell) {
  setenv("MAKE_SHELL", "/x/ms", 1);
  setenv("COMSPEC", "/x/comspec", 1);
  EXPECT_EQ(default_shell(false), "/x/ms");
  EXPECT_EQ(default_shell(true), "/x/comspec");
  unsetenv("MAKE_SHELL");
  unsetenv("COMSPEC");
  unsetenv("OS2_SHELL");
  EXPECT_EQ(default_shell(false), "/bin/sh");
}

}  // namespace
