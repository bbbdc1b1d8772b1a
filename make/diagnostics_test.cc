#include "make/diagnostics.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "make/filetable.h"

using namespace mk;

TEST(Diagnostics, JoinContinuedLines) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"no newline", "no newline"},
      {"a\nb", "a\nb"},
      {"x\\\\\ny", "x\\\ny"},        // two backslashes: one stays, the newline too
      {"x\\\\\\\ny", "x\\ y"},       // three: one stays, the lines join
      {"a\\\n   b", "a b"},
      {"a  \\\n\t b", "a b"},
      {"a\\b\\\nc", "a\\b c"},
      {"a\\\nb\\\nc", "a b c"},
      {"a\\\n\\\nb", "a b"},
      {"\\\nx", " x"},
      {"a\\\\b c\\\nd", "a\\\\b c d"},  // a run inside a line is copied as it is
      {"a\\\nb\\\\", "a b\\\\"},          // and one that ends the text
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    join_continued_lines(s.data());
    EXPECT_STREQ(s.c_str(), c.out) << c.in;
  }
}

TEST(Diagnostics, StripCommentAndTokens) {
  std::string s = "a \\# b # c";
  strip_comment(s.data());
  EXPECT_STREQ(s.c_str(), "a # b ");

  const char* p = "  one\ttwo  ";
  std::size_t len = 0;
  char* t = next_token_span(&p, &len);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::string(t, len), "one");
  t = next_token_span(&p, &len);
  EXPECT_EQ(std::string(t, len), "two");
  EXPECT_EQ(next_token_span(&p, &len), nullptr);
  const char* blanks = " \t ";
  EXPECT_EQ(next_token_span(&blanks, nullptr), nullptr);

  const char* big = "hello world";
  EXPECT_EQ(find_char_in_range(big, big + 4, 'o'), nullptr);
  EXPECT_EQ(find_char_in_range(big, big + 5, 'o'), big + 4);
  char* j = join3("a", "", "c");
  EXPECT_STREQ(j, "ac");
  free(j);
  char* c = copy_counted("xyz", 0);
  EXPECT_STREQ(c, "");
  free(c);
}

TEST(Diagnostics, DuplicateDepsKeepsFilesFlagsAndNames) {
  file_record* f = file_enter("dup-target");
  dep_record* a = new_dep("named");
  a->read_flags = 4;
  a->next = new_dep("", f);
  dep_record* copy = duplicate_deps(a);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->name, "named");
  EXPECT_EQ(copy->read_flags, 4u);
  ASSERT_NE(copy->next, nullptr);
  EXPECT_EQ(copy->next->file, f);
  EXPECT_EQ(copy->next->next, nullptr);
  free_dep_chain(a);
  free_dep_chain(copy);
}

TEST(DiagnosticsDeathTest, PrefixesAtEachLevel) {
  EXPECT_EXIT(report_fatal("boom %d", 1), ::testing::ExitedWithCode(2), "^make: \\*\\*\\* boom 1\\.  Stop\\.\n$");
  EXPECT_EXIT(
      {
        makelevel = 2;
        report_fatal("deep");
      },
      ::testing::ExitedWithCode(2), "^make\\[2\\]: \\*\\*\\* deep\\.  Stop\\.\n$");
  EXPECT_EXIT(report_fatal_at("Makefile", 7, "bad"), ::testing::ExitedWithCode(2),
              "^Makefile:7: \\*\\*\\* bad\\.  Stop\\.\n$");
  EXPECT_EXIT(
      {
        report_error_at("m.mk", 3, "soft");
        errno = ENOENT;
        report_system_error("unlink: ", "x");
        exit(0);
      },
      ::testing::ExitedWithCode(0), "^m.mk:3: soft\nmake: unlink: x: No such file or directory\n$");
}

TEST(FileTable, NameHashAndBuckets) {
  EXPECT_EQ(name_hash("a"), 12416u);
  EXPECT_EQ(name_hash("\xff"), 3967u);
  EXPECT_EQ(name_hash("foo") % file_buckets, 643u);
  EXPECT_EQ(name_hash(""), 0u);
}
