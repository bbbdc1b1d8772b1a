#include "utils/test/test_expr.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

test_expr::outcome eval(std::vector<std::string> args) {
  args.insert(args.begin(), "test");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return test_expr::evaluate(static_cast<int>(args.size()), argv.data());
}

struct Case {
  std::vector<std::string> args;
  bool value;
  const char* error;  // null when the expression is valid
};

TEST(TestExpr, TruthTable) {
  const Case cases[] = {
      {{""}, false, nullptr},
      {{"-n"}, true, nullptr},
      {{"-t"}, true, nullptr},
      {{"-z", ""}, true, nullptr},
      {{"!", "!", "x"}, true, nullptr},
      {{"!", "x"}, false, nullptr},
      {{"!", ""}, true, nullptr},
      {{"a", "=", "a", "-a", "b", "!=", "c"}, true, nullptr},
      {{"", "-o", "x"}, true, nullptr},
      {{"!", "", "-a", ""}, true, nullptr},
      {{"!", "x", "-a", "", "-o", ""}, false, nullptr},
      {{"(", "x", ")"}, true, nullptr},
      {{"(", "", ")", "-o", "x"}, true, nullptr},
      {{"5", "-lt", "10"}, true, nullptr},
      {{" 5 ", "-eq", "5"}, true, nullptr},
      {{"-5", "-lt", "+3"}, true, nullptr},
      {{"-0", "-eq", "0"}, true, nullptr},
      {{"4294967297", "-eq", "1"}, false, "integer expression expected before -eq\n"},
      {{"1", "-ne", "-2147483649"}, false, "integer expression expected after -ne\n"},
      {{"-2147483648", "-lt", "2147483647"}, true, nullptr},
      {{"-l", "abc", "-eq", "3"}, true, nullptr},
      {{"3", "-eq", "-l", "abc"}, true, nullptr},
      {{"-l", "ab", "-lt", "-l", "abc"}, true, nullptr},
      {{"-l", "abc", "=", "3"}, true, nullptr},
      {{"!", "!", "!", "x", "-o", ""}, false, nullptr},
      {{"x", "-a", "!", ""}, true, nullptr},
      {{"-b", "/"}, false, nullptr},
      {{"-k", "/"}, false, nullptr},
      {{"-L", "/"}, false, nullptr},
      {{"-d", "/"}, true, nullptr},
      {{"-f", "/"}, false, nullptr},
      {{"-e", ""}, false, nullptr},
      {{"/", "-ef", "/."}, true, nullptr},
      {{"/nonexistent", "-nt", "/"}, false, nullptr},
      {{"/", "-ot", "/nonexistent"}, false, nullptr},
      {{"5x", "-eq", "5"}, false, "integer expression expected before -eq\n"},
      {{"3", "-gt", "abc"}, false, "integer expression expected after -gt\n"},
      {{"", "-ne", "1"}, false, "integer expression expected before -ne\n"},
      {{"1", "-le", "- 5"}, false, "integer expression expected after -le\n"},
      {{"0x10", "-ge", "1"}, false, "integer expression expected before -ge\n"},
      {{"+", "-lt", "1"}, false, "integer expression expected before -lt\n"},
      {{"-l", "abc", "-nt", "x"}, false, "-nt does not accept -l\n"},
      {{"-l", "a", "-ef", "b"}, false, "-ef does not accept -l\n"},
      {{"a", "-ot", "-l", "b"}, false, "-ot does not accept -l\n"},
      {{"-q", "x"}, false, "-q: unary operator expected\n"},
      {{"a", "b", "c"}, false, "b: binary operator expected\n"},
      {{"a", "b"}, false, "argument expected\n"},
      {{"a", "=", "b", "c"}, false, "too many arguments\n"},
      {{"(", "x"}, false, "argument expected\n"},
      {{"(", "x", "y", "z"}, false, "')' expected, found y\n"},
      {{"x", "-a"}, false, "argument expected\n"},
      {{"x", "-o", "!"}, false, "argument expected\n"},
      {{"-z"}, true, nullptr},
      {{"x", "-a", "-q", "y", "z"}, false, "-q: unary operator expected\n"},
      // No short-circuit: the right side's error is reported.
      {{"x", "-o", "1", "-eq", "z"}, false, "integer expression expected after -eq\n"},
      {{"-l", "x", "y", "z", "w"}, false, "-l: unary operator expected\n"},
      {{"--help", "x"}, false, "argument expected\n"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "]";
    const test_expr::outcome r = eval(c.args);
    if (c.error) {
      EXPECT_TRUE(r.syntax_error) << joined;
      EXPECT_EQ(r.message, c.error) << joined;
    } else {
      EXPECT_FALSE(r.syntax_error) << joined << " " << r.message;
      EXPECT_EQ(r.value, c.value) << joined;
    }
  }
}

// The descriptors are made here, so the answers do not depend on where the tests run:
// a terminal (a pseudo-terminal's slave) and a pipe, each in turn also standard output,
// which "-t" tests when its operand is no number or missing.
TEST(TestExpr, TerminalTestsNameTheirDescriptor) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const std::string t = std::to_string(terminal), p = std::to_string(pipe_ends[1]);
  std::fflush(stdout);
  const int saved_stdout = dup(1);
  for (int out : {terminal, pipe_ends[1]}) {
    const bool out_is_terminal = out == terminal;
    ASSERT_EQ(dup2(out, 1), 1);
    const test_expr::outcome named_terminal = eval({"-t", t});
    const test_expr::outcome named_pipe = eval({"-t", p});
    const test_expr::outcome word = eval({"-t", "x"});
    const test_expr::outcome missing = eval({"-t", p, "-o", "-t"});
    const test_expr::outcome one_argument = eval({"-t"});
    const test_expr::outcome before_and = eval({"-t", "-a", "x"});
    std::fflush(stdout);
    ASSERT_EQ(dup2(saved_stdout, 1), 1);
    const char* as = out_is_terminal ? "stdout a terminal" : "stdout a pipe";
    EXPECT_TRUE(named_terminal.value) << as;
    EXPECT_FALSE(named_pipe.value) << as;
    EXPECT_EQ(word.value, out_is_terminal) << as;
    EXPECT_EQ(missing.value, out_is_terminal) << as;
    EXPECT_TRUE(one_argument.value) << as;  // a non-empty string
    EXPECT_FALSE(before_and.syntax_error) << as;
  }
  close(saved_stdout);
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  close(terminal);
  close(master);
}

TEST(TestExpr, IntegerSyntax) {
  int v = 0;
  for (const char* yes : {"+5", " 7 ", "-0", "\t12\t", "2147483647"})
    EXPECT_TRUE(test_expr::parse_integer(yes, &v)) << yes;
  for (const char* no : {"", " ", "5a", "+", "- 5", "0x10", "1 2", "2147483648", "-2147483649",
                         "4294967296", "99999999999999999999999"})
    EXPECT_FALSE(test_expr::parse_integer(no, &v)) << no;
  ASSERT_TRUE(test_expr::parse_integer("-2147483648", &v));
  EXPECT_EQ(v, -2147483647 - 1);
}

// Nesting and chains far deeper than any stack would hold as recursion: the same
// results and messages as shallow ones.
TEST(TestExpr, DeepNestingAndLongChains) {
  const int depth = 100000;
  auto nested = [&](std::vector<std::string> inside, bool close) {
    std::vector<std::string> args(depth, "(");
    args.insert(args.end(), inside.begin(), inside.end());
    if (close) args.insert(args.end(), depth, ")");
    return args;
  };
  struct Deep {
    const char* what;
    std::vector<std::string> args;
    bool value;
    const char* error;
  };
  std::vector<std::string> chain;
  for (int i = 0; i < depth; ++i) chain.insert(chain.end(), {"", "-o"});
  chain.push_back("x");
  std::vector<std::string> negated(depth, "!");
  negated.push_back("(");
  negated.push_back("");
  negated.push_back(")");
  const Deep cases[] = {
      {"open parentheses alone", nested({}, false), false, "argument expected\n"},
      {"unclosed", nested({"x"}, false), false, "argument expected\n"},
      {"closed", nested({"x"}, true), true, nullptr},
      {"negated inside", nested({"!", "x", "-o", "", "-a", "y"}, true), false, nullptr},
      {"wrong closer", nested({"x", "]"}, false), false, "')' expected, found ]\n"},
      {"a long -o chain", chain, true, nullptr},
      {"an even run of !", negated, false, nullptr},
  };
  for (const Deep& c : cases) {
    const test_expr::outcome r = eval(c.args);
    EXPECT_EQ(r.syntax_error, c.error != nullptr) << c.what;
    if (c.error)
      EXPECT_EQ(r.message, c.error) << c.what;
    else
      EXPECT_EQ(r.value, c.value) << c.what;
  }
}

}  // namespace
