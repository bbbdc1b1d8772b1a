// Black-box tests of bytediff: reports, modes, options, exit statuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/harness.h"

using testsupport::run;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::ScratchDir;

namespace {

const std::string bytediff = testsupport::program_path("bytediff");

RunResult bytediff_in(const ScratchDir& dir, std::vector<std::string> args,
                      std::optional<std::string> input = std::nullopt) {
  RunOptions o;
  o.args = std::move(args);
  o.argv0 = "bytediff";
  o.cwd = dir.path();
  o.stdin_data = std::move(input);
  return run(bytediff, o);
}

const std::string help_text =
    "\nXIL bytediff, version 2.6\n\n"
    "Usage: bytediff [options] from-file [to-file]\nOptions:\n\t[-clsv] [-i bytes] [--help] "
    "[--ignore-initial=bytes]\n\t[--print-chars] [--quiet] [--silent] [--verbose] [--version]\n";

TEST(Bytediff, IdenticalFilesAreSilentAndZero) {
  ScratchDir d;
  d.write("a", "same\ntext\n");
  d.write("b", "same\ntext\n");
  RunResult r = bytediff_in(d, {"a", "b"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST(Bytediff, FirstDifferenceReportsCharAndLine) {
  ScratchDir d;
  d.write("a", "abc\ndef");
  d.write("b", "abc\nxef");
  RunResult r = bytediff_in(d, {"a", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "a b differ: char 5, line 2\n");

  r = bytediff_in(d, {"-c", "a", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "a b differ: char 5, line 2 is 144 d 170 x\n");
}

TEST(Bytediff, AllDifferencesListsEveryByte) {
  ScratchDir d;
  d.write("a", "abc");
  d.write("b", "xbz");
  RunResult r = bytediff_in(d, {"-l", "a", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "     1 141 170\n     3 143 172\n");

  r = bytediff_in(d, {"--verbose", "--print-chars", "a", "b"});
  EXPECT_EQ(r.out, "     1 141 a    170 x\n     3 143 c    172 z\n");
}

TEST(Bytediff, ControlCharactersShownWithCaret) {
  ScratchDir d;
  d.write("a", std::string("\x01", 1));
  d.write("b", std::string("\x7f", 1));
  RunResult r = bytediff_in(d, {"-c", "a", "b"});
  EXPECT_EQ(r.out, "a b differ: char 1, line 1 is   1 ^A 177 ^?\n");
}

TEST(Bytediff, PrefixGivesEofMessage) {
  ScratchDir d;
  d.write("short", "abc");
  d.write("long", "abcdef");
  RunResult r = bytediff_in(d, {"short", "long"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "bytediff: EOF on short\n");

  r = bytediff_in(d, {"long", "short"});
  EXPECT_EQ(r.err, "bytediff: EOF on short\n");

  // -l reports the differing bytes and then the end of the shorter file.
  d.write("other", "xbc");
  r = bytediff_in(d, {"-l", "other", "long"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "     1 170 141\n");
  EXPECT_EQ(r.err, "bytediff: EOF on other\n");

  r = bytediff_in(d, {"-s", "short", "long"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
}

TEST(Bytediff, SilentModeAndLaterModeWins) {
  ScratchDir d;
  d.write("a", "abc");
  d.write("b", "xbz");
  RunResult r = bytediff_in(d, {"-s", "a", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  r = bytediff_in(d, {"-s", "-l", "a", "b"});
  EXPECT_EQ(r.out, "     1 141 170\n     3 143 172\n");
  r = bytediff_in(d, {"-l", "--quiet", "a", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
}

TEST(Bytediff, IgnoreInitialBytes) {
  ScratchDir d;
  d.write("a", "xxabc");
  d.write("b", "yyabc");
  EXPECT_EQ(bytediff_in(d, {"-i", "2", "a", "b"}).status, 0);
  EXPECT_EQ(bytediff_in(d, {"--ignore-initial=2", "a", "b"}).status, 0);
  // A skip past 32 bits is the number given (past both ends), not what is left of it
  // modulo 2^32 (which would compare "xabc" with "yabc").
  EXPECT_EQ(bytediff_in(d, {"-i", "4294967297", "a", "b"}).status, 0);
  // Byte numbers count the skipped bytes; the skip also works on standard input,
  // which cannot be positioned.
  d.write("c", "xxabd");
  RunResult r = bytediff_in(d, {"-i", "2", "c", "-"}, std::string("yyabe"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "c - differ: char 5, line 1\n");

  // A skip too large for a file offset is refused the same way, never wrapped.
  for (const char* bad : {"2x", "9223372036854775807", "99999999999999999999"}) {
    r = bytediff_in(d, {"-i", bad, "a", "b"});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_EQ(r.err, "bytediff: non-digit in --ignore-initial value\n") << bad;
    EXPECT_EQ(r.out, help_text);
  }
}

TEST(Bytediff, StandardInputAsSecondFile) {
  ScratchDir d;
  d.write("a", "hello\n");
  EXPECT_EQ(bytediff_in(d, {"a"}, std::string("hello\n")).status, 0);
  RunResult r = bytediff_in(d, {"a"}, std::string("help\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "a - differ: char 4, line 1\n");
}

TEST(Bytediff, SameNameExitsAtOnce) {
  ScratchDir d;
  d.write("a", "x");
  EXPECT_EQ(bytediff_in(d, {"a", "a"}).status, 0);
  EXPECT_EQ(bytediff_in(d, {"-", "-"}, std::string("anything")).status, 0);
}

TEST(Bytediff, CountsAcrossBlocks) {
  ScratchDir d;
  // 70000 bytes with a newline every 100 bytes, differing at byte 69001 (line 691).
  std::string base;
  for (int i = 0; i < 700; ++i) base += std::string(99, 'a') + "\n";
  std::string other = base;
  other[69000] = 'b';
  d.write("a", base);
  d.write("b", other);
  RunResult r = bytediff_in(d, {"a", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "a b differ: char 69001, line 691\n");
  r = bytediff_in(d, {"-l", "a", "b"});
  EXPECT_EQ(r.out, " 69001 141 142\n");
  // A difference in the first block and another in the second.
  other[10] = 'c';
  d.write("b", other);
  r = bytediff_in(d, {"-l", "a", "b"});
  EXPECT_EQ(r.out, "    11 141 143\n 69001 141 142\n");
  // Exactly one full block followed by more data in only one file.
  d.write("c", base.substr(0, 65536));
  r = bytediff_in(d, {"c", "a"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "bytediff: EOF on c\n");
  // Files that end together at a block's end are the same.
  std::string four_blocks;
  while (four_blocks.size() < 4 * 65536) four_blocks += base;
  four_blocks.resize(4 * 65536);
  d.write("d1", four_blocks);
  d.write("d2", four_blocks);
  r = bytediff_in(d, {"d1", "d2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
}

TEST(Bytediff, HelpVersionAndUsage) {
  ScratchDir d;
  RunResult r = bytediff_in(d, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, help_text);
  r = bytediff_in(d, {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, help_text);
  r = bytediff_in(d, {"-v"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "XIL bytediff version 2.6\n");
  EXPECT_EQ(bytediff_in(d, {"--version"}).out, "XIL bytediff version 2.6\n");

  r = bytediff_in(d, {"a", "b", "c"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "bytediff: extra operands\n");
  EXPECT_EQ(r.out, help_text);

  r = bytediff_in(d, {"-z", "a", "b"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "bytediff: illegal option -- z\n");
  EXPECT_EQ(r.out, help_text);
}

TEST(Bytediff, MissingFile) {
  ScratchDir d;
  d.write("a", "x");
  RunResult r = bytediff_in(d, {"a", "nosuch"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "bytediff: nosuch: No such file or directory\n");
  r = bytediff_in(d, {"-s", "a", "nosuch"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "");
}

TEST(Bytediff, ResponseFileArguments) {
  ScratchDir d;
  d.write("a", "abc");
  d.write("b", "abd");
  d.write("args", "a\nb\n");
  RunResult r = bytediff_in(d, {"@args"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "a b differ: char 3, line 1\n");
}

TEST(Bytediff, WriteErrorOnStandardOutput) {
  ScratchDir d;
  d.write("a", "abc");
  d.write("b", "xbz");
  // Standard output on a full device.
  RunOptions o;
  o.args = {"-c", bytediff + " -l a b > /dev/full"};
  o.cwd = d.path();
  RunResult r = run("/bin/sh", o);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("write error"), std::string::npos) << r.err;
}

}  // namespace

// Files of several blocks, compared in place up to the last block or two and through
// the buffers after that: the same reports wherever the difference lies, with the
// bytes after each block left as they are in the files.
TEST(Bytediff, LargeFilesReportTheSameWhereverTheyDiffer) {
  constexpr std::size_t size = 3 * 262144 + 1000;
  std::string base(size, 'a');
  for (std::size_t i = 99; i < size; i += 100) base[i] = '\n';
  auto line_of = [&](std::size_t at) {
    std::size_t lines = 1;
    for (std::size_t i = 0; i < at; ++i) lines += base[i] == '\n';
    return lines;
  };
  ScratchDir d;
  d.write("a", base);
  for (std::size_t at : {std::size_t{5}, std::size_t{262143}, std::size_t{262144},
                         std::size_t{2 * 262144}, size - 1}) {
    std::string other = base;
    other[at] = 'b';
    d.write("b", other);
    RunResult r = bytediff_in(d, {"a", "b"});
    EXPECT_EQ(r.status, 1) << at;
    EXPECT_EQ(r.out, "a b differ: char " + std::to_string(at + 1) + ", line " +
                         std::to_string(line_of(at)) + "\n")
        << at;
    r = bytediff_in(d, {"-l", "a", "b"});
    char listed[64];
    std::snprintf(listed, sizeof listed, "%6zu %3o %3o\n", at + 1,
                  static_cast<unsigned>(static_cast<unsigned char>(base[at])), 0142u);
    EXPECT_EQ(r.out, listed) << at;
  }
  d.write("b", base.substr(0, 262144 + 10));
  RunResult r = bytediff_in(d, {"a", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "bytediff: EOF on b\n");
  d.write("b", base);
  EXPECT_EQ(bytediff_in(d, {"a", "b"}).status, 0);
}
