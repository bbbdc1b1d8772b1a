// The error reporter, allocation, long options, byte comparison and the case tables.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "sanitizer.h"

#include "txtcore/txtcore.h"

namespace {

TEST(Error, FormatsNameMessageAndSystemText) {
  set_program_name("prog");
  testing::internal::CaptureStderr();
  error(0, 0, "value %d", 5);
  error(0, 2, "%s", "file");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "prog: value 5\nprog: file: No such file or directory\n");
  EXPECT_EXIT(error(3, 0, "bye"), testing::ExitedWithCode(3), "prog: bye");
}

TEST(Xmalloc, ExhaustionEndsTheProgram) {
  set_program_name("prog");
  if (!address_sanitizer) {
    EXPECT_EXIT(xmalloc(static_cast<size_t>(-1) / 2), testing::ExitedWithCode(1),
                "prog: Memory exhausted");
  }
  void* p = xrealloc(nullptr, 10);
  ASSERT_NE(p, nullptr);
  p = xrealloc(p, 0);
  EXPECT_NE(p, nullptr);
  free(p);
  p = xmalloc(0);
  EXPECT_NE(p, nullptr);
  free(p);
}

void help_routine(int status) {
  printf("help text\n");
  exit(status);
}

TEST(ParseLongOptions, ActsOnlyOnALoneHelpOrVersion) {
  char prog[] = "prog", ver[] = "--ver", help[] = "--help", x[] = "x";
  char* version_args[] = {prog, ver, nullptr};
  EXPECT_EXIT(
      {
        parse_long_options(2, version_args, "prog", "XIL 1.0", help_routine);
        fflush(stdout);
        _exit(9);
      },
      testing::ExitedWithCode(0), "");
  char* help_args[] = {prog, help, nullptr};
  EXPECT_EXIT(parse_long_options(2, help_args, "prog", "XIL 1.0", help_routine),
              testing::ExitedWithCode(0), "");

  char* extra[] = {prog, help, x, nullptr};
  optind = 0;
  opterr = 1;
  parse_long_options(3, extra, "prog", "XIL 1.0", help_routine);
  EXPECT_EQ(optind, 0);
  EXPECT_EQ(opterr, 1);
  EXPECT_STREQ(extra[1], "--help");

  char* other[] = {prog, x, nullptr};
  parse_long_options(2, other, "prog", "XIL 1.0", help_routine);
  EXPECT_EQ(optind, 0);
}

TEST(ParseLongOptions, VersionLineText) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    char prog[] = "prog", ver[] = "--ver";
    char* args[] = {prog, ver, nullptr};
    parse_long_options(2, args, "prog", "XIL 1.0", help_routine);
    _exit(9);
  }
  close(fds[1]);
  char buf[100];
  ssize_t n = read(fds[0], buf, sizeof buf);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "prog - XIL 1.0\n");
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Memcasecmp, IgnoresAsciiCaseOnly) {
  EXPECT_LT(memcasecmp("ABC", "abd", 3), 0);
  EXPECT_EQ(memcasecmp("ABC", "abc", 3), 0);
  EXPECT_GT(memcasecmp("b", "A", 1), 0);
  EXPECT_LT(memcasecmp("\xC4", "\xE4", 1), 0);  // not folded
  EXPECT_EQ(memcasecmp("x", "y", 0), 0);
}

TEST(Stpcpy, ReturnsTheCopiedNul) {
  char buf[16];
  char* end = stpcpy(buf, "abc");
  EXPECT_EQ(end, buf + 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(stpcpy(end, ""), end);
}

TEST(CaseTables, FollowTheLocaleAndKeepTheFixedRules) {
  EXPECT_EQ(ToLower('A'), 'a');
  EXPECT_EQ(ToUpper('z'), 'Z');
  EXPECT_EQ(ToUpper('z' + 256), 'Z');
  EXPECT_EQ(ToLower('1'), '1');
  EXPECT_TRUE(IsUpper('Q'));
  EXPECT_FALSE(IsUpper('q'));
  EXPECT_TRUE(IsLower('q'));
  EXPECT_FALSE(IsLower('Q'));
  EXPECT_TRUE(IsLower(0xE1));
  EXPECT_TRUE(IsPrint(0xE1));
  EXPECT_TRUE(IsPrint('a'));
  EXPECT_FALSE(IsPrint('1'));
}

TEST(SafeIo, ReadAndWriteEverything) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_EQ(full_write(fds[1], "hello", 5), 5);
  char buf[8];
  EXPECT_EQ(safe_read(fds[0], buf, 0), 0);
  EXPECT_EQ(safe_read(fds[0], buf, -3), -3);
  EXPECT_EQ(safe_read(fds[0], buf, sizeof buf), 5);
  close(fds[0]);
  signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(full_write(fds[1], "x", 1), -1);
  close(fds[1]);
}

}  // namespace
