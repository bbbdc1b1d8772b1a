// Black-box tests of code and bigram: database bytes, warnings, usage, statuses.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/harness.h"

using testsupport::run;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::ScratchDir;

namespace {

RunResult run_in(const ScratchDir& dir, const std::string& program, std::vector<std::string> args,
                 std::optional<std::string> input) {
  RunOptions o;
  o.args = std::move(args);
  o.argv0 = program;
  o.cwd = dir.path();
  o.stdin_data = std::move(input);
  return run(testsupport::program_path(program), o);
}

// The 256 table bytes as code writes them for a first line `line`.
std::string table_of(const std::string& line) {
  std::string t = line.substr(0, 256);
  t.resize(256, '\0');
  return t;
}

TEST(Code, WritesTableAndEntries) {
  ScratchDir d;
  d.write("bigrams", "/a/b\nignored second line\n");
  RunResult r = run_in(d, "code", {"bigrams"}, std::string("/a/bc\n/a/bd\n"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, table_of("/a/b\n") + std::string("\x0e\x80\x81" "c" "\x12" "d"));
}

TEST(Code, EscapedPrefixChangesAndCleaning) {
  ScratchDir d;
  d.write("bigrams", "");
  std::string p15(15, 'a');
  RunResult r = run_in(d, "code", {"bigrams"}, p15 + "\n" + p15 + "b\nb\n\xe9\tx\n");
  EXPECT_EQ(r.status, 0);
  std::string want = table_of("") + "\x0e" + p15 + std::string("\x1e\x1d\x00\x00\x00", 5) + "b" +
                     std::string("\x1e\xff\xff\xff\xff", 5) + "b" + "\x0e" + "i?x";
  EXPECT_EQ(r.out, want);
}

TEST(Code, LongAndNullLines) {
  ScratchDir d;
  d.write("bigrams", "zz\n");
  std::string p300(300, 'c');
  RunResult r = run_in(d, "code", {"bigrams"}, p300 + "\nnext\n" + std::string("\0z\n", 3) + "abc");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "code: long line in input; truncating to `" + p300.substr(0, 259) +
                       "'\ncode: null line in input\n");
  // The long path, then "next", the empty path and "abc" without its missing newline.
  std::string want = table_of("zz\n") + "\x0e" + p300.substr(0, 259) + "\x0e" + "next" + "\x0e" +
                     "\x0e" + "abc";
  EXPECT_EQ(r.out, want);
}

TEST(Code, LeadingSpaceSharesWithInitialPath) {
  ScratchDir d;
  d.write("bigrams", "");
  RunResult r = run_in(d, "code", {"bigrams"}, std::string(" x\n"));
  EXPECT_EQ(r.out, table_of("") + "\x0f" + "x");
}

TEST(Code, UsageAndMissingTable) {
  ScratchDir d;
  const std::string usage =
      "\nXIL locate/code version 3.8\n\nUsage: code common_bigrams < list > coded_list\n";
  RunResult r = run_in(d, "code", {}, std::string(""));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, usage);
  EXPECT_EQ(run_in(d, "code", {"a", "b"}, std::string("")).status, 2);

  r = run_in(d, "code", {"nosuch"}, std::string("x\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "code: nosuch: No such file or directory\n");
  EXPECT_EQ(r.out, "");
}

TEST(Code, ResponseFileNamesTheTable) {
  ScratchDir d;
  d.write("bigrams", "ab\n");
  d.write("args", "bigrams\n");
  RunResult r = run_in(d, "code", {"@args"}, std::string("ab\n"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, table_of("ab\n") + "\x0e\x80");
}

TEST(Bigram, PairsAfterSharedPrefix) {
  ScratchDir d;
  RunResult r = run_in(d, "bigram", {"ignored"}, std::string("abcd\nabxy\n"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "ab\ncd\nxy\n");
  // Characters are not cleaned; a single last character is dropped.
  r = run_in(d, "bigram", {}, std::string("\xe9x1\n"));
  EXPECT_EQ(r.out, "\xe9x\n");
}

TEST(Bigram, WarningsAndTerminalUsage) {
  ScratchDir d;
  std::string p300(300, 'c');
  RunResult r = run_in(d, "bigram", {}, p300 + "\n" + std::string("\0\n", 2));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "bigram: long line in input; truncating to `" + p300.substr(0, 259) +
                       "'\nbigram: null line in input\n");

  RunOptions o;
  o.argv0 = "bigram";
  RunResult t = testsupport::run_in_pty(testsupport::program_path("bigram"), o);
  EXPECT_EQ(t.status, 2);
  EXPECT_NE(t.out.find("XIL locate/bigram version 3.8"), std::string::npos) << t.out;
  EXPECT_NE(t.out.find("Usage: bigram common_bigrams < list > coded_list"), std::string::npos);
}

}  // namespace
