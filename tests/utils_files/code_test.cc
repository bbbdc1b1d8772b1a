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

// Lists coded against a bigram file: the table written, the entries after it and the
// warnings.
TEST(Code, DatabaseBytes) {
  const std::string p200(200, 'a'), p258(258, 'a'), p259(259, 'b'), table_300 = [] {
    std::string t;
    for (int k = 0; k < 127; ++k) t += "ab";
    return t + "yz" + std::string(44, 'q') + "\n";
  }();
  struct {
    const char* what;
    std::string bigrams, table_line, list, entries, err;
  } cases[] = {
      {"only a pair's first occurrence counts: 'aa' at offset 1, 'ab' at offset 2", "xaaa\n",
       "xaaa\n", "aa\n", "\x0e" "aa", ""},
      {"only the first line is the table", "baab\nab\n", "baab\n", "abba\n", "\x0e\x81\x80", ""},
      {"a table line longer than 256 characters keeps 256; bigram 127 is 0xFF", table_300,
       table_300.substr(0, 256), "abyz\n", "\x0e\x80\xff", ""},
      {"text mode: CR LF ends lines of the table and the list", "ab\r\n", "ab\n",
       "ab\r\nab\n", "\x0e\x80\x10", ""},
      {"prefix changes of 200 and -200 are escaped", "zz\n", "zz\n",
       p200 + "\n" + p200 + "x\nc\n",
       "\x0e" + p200 + std::string("\x1e\xd6\x00\x00\x00", 5) + "x" +
           std::string("\x1e\x46\xff\xff\xff", 5) + "c",
       ""},
      {"258 characters fit; 259 are a long line, its newline skipped", "zz\n", "zz\n",
       p258 + "\n" + p259 + "\nx\n", "\x0e" + p258 + "\x0e" + p259 + "\x0e" "x",
       "code: long line in input; truncating to `" + p259 + "'\n"},
      {"a NUL ends a line's path; a line starting with one is a null line", "zz\n", "zz\n",
       std::string("ab\0cd\nabc\n\0x\nab\n", 16), "\x0e" "ab" "\x10" "c" "\x0c" "\x0e" "ab",
       "code: null line in input\n"},
  };
  for (const auto& c : cases) {
    ScratchDir d;
    d.write("bigrams", c.bigrams);
    RunResult r = run_in(d, "code", {"bigrams"}, c.list);
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.out, table_of(c.table_line) + c.entries) << c.what;
  }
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

// A directory is neither a bigram table nor a list: "Is a directory", status 1.
TEST(Code, DirectoriesAreRefused) {
  ScratchDir d;
  d.write("bigrams", "/a\n");
  d.write("list", "/a/b\n");
  d.mkdir("dir");
  const struct {
    const char* command;
    const char* message;
  } cases[] = {
      {"exec code dir < list", "code: dir: Is a directory\n"},
      {"exec code bigrams < dir", "code: standard input: Is a directory\n"},
      {"exec bigram < dir", "bigram: standard input: Is a directory\n"},
  };
  for (const auto& c : cases) {
    RunOptions o;
    o.args = {"-c", c.command};
    o.cwd = d.path();
    const std::string bin = testsupport::program_path("code");
    o.env_set["PATH"] = bin.substr(0, bin.rfind('/')) + ":/usr/bin:/bin";
    RunResult r = run("/bin/sh", o);
    EXPECT_EQ(r.status, 1) << c.command;
    EXPECT_EQ(r.err, c.message) << c.command;
  }
}

TEST(Code, ResponseFileNamesTheTable) {
  ScratchDir d;
  d.write("bigrams", "ab\n");
  d.write("args", "bigrams\n");
  RunResult r = run_in(d, "code", {"@args"}, std::string("ab\n"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, table_of("ab\n") + "\x0e\x80");

  // Response files only: a line with wildcard characters stays as it is.
  d.write("wild", "big*\n");
  r = run_in(d, "code", {"@wild"}, std::string("ab\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "code: big*: No such file or directory\n");
  // Each line is an argument: two of them are a usage error.
  d.write("two", "bigrams\nmore\n");
  EXPECT_EQ(run_in(d, "code", {"@two"}, std::string("ab\n")).status, 2);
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
  RunResult r = run_in(d, "bigram", {}, p300 + "\n" + std::string("\0\n", 2) + "ab\r\nabcd\n");
  EXPECT_EQ(r.status, 0);
  // The 259 characters read give 129 pairs; the null line is an empty path; CR LF is
  // a newline.
  std::string pairs;
  for (int k = 0; k < 129; ++k) pairs += "cc\n";
  EXPECT_EQ(r.out, pairs + "ab\ncd\n");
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
