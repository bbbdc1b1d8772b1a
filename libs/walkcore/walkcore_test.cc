#include "libs/walkcore/walkcore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

std::string dir_of(const char* path) {
  char* d = dirname(path);
  std::string s = d ? d : "(null)";
  std::free(d);
  return s;
}

TEST(Dirname, Cases) {
  const std::pair<const char*, const char*> cases[] = {
      {"a", "."},        {"/", "/"},     {"/usr/lib", "/usr"}, {"/a", "/"},   {"a//b", "a"},
      {"a/b/", "a/b"},   {"//a", "/"},   {"a/b/c", "a/b"},     {"", "."},     {"///", "/"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(dir_of(in), want) << in;
}

TEST(ModeString, TypesAndPermissions) {
  char buf[11] = {};
  mode_string(0100644, buf);
  EXPECT_EQ(std::string(buf, 10), "-rw-r--r--");
  mode_string(040755 | 04000 | 01000, buf);
  EXPECT_EQ(std::string(buf, 10), "drwxr-xr-x");
  mode_string(020600, buf);
  EXPECT_EQ(std::string(buf, 10), "crw-------");
  mode_string(0140777, buf);
  EXPECT_EQ(std::string(buf, 10), "srwxrwxrwx");
  mode_string(0120777, buf);  // a symbolic link is not among the known types
  EXPECT_EQ(std::string(buf, 10), "?rwxrwxrwx");
  mode_string(010000, buf);
  EXPECT_EQ(buf[0], '?');

  struct stat st {};
  st.st_mode = 0100640;
  char buf2[11] = "##########";
  filemodestring(&st, buf2);
  EXPECT_EQ(std::string(buf2), "-rw-r-----");
}

int count_changes(const mode_change* c) {
  int n = 0;
  for (; c; c = c->next) ++n;
  return n;
}

unsigned short adjust(unsigned short mode, const char* text, unsigned masked = 0) {
  mode_change* c = mode_compile(text, masked);
  EXPECT_NE(c, MODE_INVALID) << text;
  EXPECT_NE(c, MODE_MEMORY_EXHAUSTED) << text;
  unsigned short r = mode_adjust(mode, c);
  mode_free(c);
  return r;
}

TEST(ModeCompile, OctalAndInvalid) {
  mode_change* c = mode_compile("755", 0);
  ASSERT_NE(c, MODE_INVALID);
  EXPECT_EQ(c->op, '=');
  EXPECT_EQ(c->affected, 07777);
  EXPECT_EQ(c->value, 0755);
  EXPECT_EQ(c->next, nullptr);
  mode_free(c);
  for (const char* bad : {"10000", "8", "", "u", "u=rg", "a+q", "u+x,", ",u+x", "ug+x y", "u=gr"})
    EXPECT_EQ(mode_compile(bad, 0), MODE_INVALID) << bad;
  c = mode_compile("u+x,go-w", 0);
  EXPECT_EQ(count_changes(c), 2);
  mode_free(c);
  c = mode_compile("u=rw+x-w", 0);
  EXPECT_EQ(count_changes(c), 3);
  mode_free(c);
}

TEST(ModeCompile, MaskedOperations) {
  mode_t old = umask(022);
  mode_change* c = mode_compile("+w", mode_mask_plus);
  ASSERT_NE(c, MODE_INVALID);
  EXPECT_EQ(c->value, 0200);
  EXPECT_EQ(mode_adjust(0444, c), 0644);
  mode_free(c);
  // Without the mask bit for "+", every class is affected.
  EXPECT_EQ(adjust(0444, "+w", mode_mask_equals), 0666);
  // A clause with user letters is never masked.
  EXPECT_EQ(adjust(0444, "a+w", 7), 0666);
  EXPECT_EQ(umask(old), 022);
}

TEST(ModeAdjust, Cases) {
  struct {
    unsigned short old;
    const char* text;
    unsigned short want;
  } cases[] = {
      {0100644, "a+X", 0644},   {040644, "a+X", 0755},    {0100744, "a+X", 0755},
      {0100640, "u=g", 0440},   {0100751, "go=u", 0777},  {0100777, "o-rwx", 0770},
      {0100000, "u=rw,go=r", 0644}, {0100644, "u+s,+t", 05644}, {0100755, "a=", 0},
      {0100700, "g+u-w", 0750}, {0100644, "0", 0},         {0100644, "4755", 04755},
  };
  for (const auto& c : cases) EXPECT_EQ(adjust(c.old, c.text), c.want) << c.text;
}

TEST(NextElement, Splits) {
  EXPECT_EQ(next_element("a;;b;"), nullptr);
  std::vector<std::string> got;
  while (char* e = next_element(nullptr)) got.push_back(e);
  EXPECT_EQ(got, (std::vector<std::string>{"a", ".", "b", "."}));
  EXPECT_EQ(next_element(nullptr), nullptr);

  next_element("");
  EXPECT_EQ(next_element(nullptr), nullptr);
  next_element(";x");
  got.clear();
  while (char* e = next_element(nullptr)) got.push_back(e);
  EXPECT_EQ(got, (std::vector<std::string>{".", "x"}));
}

std::string captured(void (*fn)(const char*), const char* arg) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  fn(arg);
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(PrintNameWithQuoting, Escapes) {
  EXPECT_EQ(captured(print_name_with_quoting, "a b\tc"), "a\\ b\\tc");
  EXPECT_EQ(captured(print_name_with_quoting, "\x01z\x7f\xff\"\\"), "\\001z\\177\\377\\\"\\");
  EXPECT_EQ(captured(print_name_with_quoting, "\b\n\f\r\x1b"), "\\b\\n\\f\\r\\033");
}

TEST(ListFile, RecentAndOldTimes) {
  struct stat st {};
  st.st_mode = 0100644;
  st.st_size = 1234;
  std::time_t now = std::time(nullptr);
  char expect_time[32];

  st.st_mtime = now - 60;
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  list_file("my file", &st);
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  struct tm parts;
  localtime_r(&st.st_mtime, &parts);
  std::strftime(expect_time, sizeof expect_time, "%b %e %H:%M", &parts);
  EXPECT_EQ(out, std::string("-rw-r--r--     1234 ") + expect_time + " my\\ file\n");

  st.st_mtime = now - 365 * 86400;
  testing::internal::CaptureStdout();
  list_file("old", &st);
  std::fflush(stdout);
  out = testing::internal::GetCapturedStdout();
  localtime_r(&st.st_mtime, &parts);
  std::strftime(expect_time, sizeof expect_time, "%b %e  %Y", &parts);
  EXPECT_EQ(out, std::string("-rw-r--r--     1234 ") + expect_time + " old\n");

  // More than an hour in the future also shows the year.
  st.st_mtime = now + 7200;
  testing::internal::CaptureStdout();
  list_file("new", &st);
  std::fflush(stdout);
  out = testing::internal::GetCapturedStdout();
  localtime_r(&st.st_mtime, &parts);
  std::strftime(expect_time, sizeof expect_time, "%b %e  %Y", &parts);
  EXPECT_EQ(out, std::string("-rw-r--r--     1234 ") + expect_time + " new\n");
}

TEST(Savedir, NamesWithoutDotEntries) {
  testsupport::ScratchDir d;
  std::set<std::string> want;
  for (int i = 0; i < 200; ++i) {
    std::string name = "file-with-a-long-name-" + std::to_string(i);
    d.write(name, "");
    want.insert(name);
  }
  char* block = savedir(d.path().c_str(), 8);
  ASSERT_NE(block, nullptr);
  std::set<std::string> got;
  for (char* p = block; *p; p += std::strlen(p) + 1) got.insert(p);
  EXPECT_EQ(got, want);
  std::free(block);

  d.mkdir("empty");
  block = savedir((d / "empty").c_str(), 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[0], '\0');
  std::free(block);
  EXPECT_EQ(savedir((d / "missing").c_str(), 100), nullptr);
}

TEST(Fnmatch, Table) {
  struct {
    const char* pattern;
    const char* string;
    int flags;
    int want;
  } cases[] = {
      {"*.c", ".x.c", 4, 1},      {"*.c", ".x.c", 0, 0},       {".*", ".x", 4, 0},
      {"a/*", "a/b/c", 1, 0},     {"a/?", "a//", 1, 1},        {"a/?", "a/b", 1, 0},
      {"a", "a/b", 8, 0},         {"a", "a/b", 0, 1},          {"a", "ab", 8, 1},
      {"[!a-c]x", "dx", 0, 0},    {"[!a-c]x", "bx", 0, 1},     {"[^a-c]x", "dx", 0, 0},
      {"[a-c]x", "bx", 0, 0},     {"[]a]", "]", 0, 0},         {"[a/]", "/", 1, 1},
      {"[a/]", "a", 1, 1},        {"[a/]", "/", 0, 0},         {"a*/b", "a/b", 1, 1},
      {"a*c", "ab/c", 1, 0},      {"a?c", "a/c", 0, 0},        {"\\*", "*", 0, 0},
      {"\\*", "x", 0, 1},         {"\\a", "\\a", 2, 0},        {"\\a", "a", 2, 1},
      {"ABC", "abc", 16, 0},      {"ABC", "abc", 0, 1},        {"[A-C]", "b", 16, 0},
      {"*", "", 0, 0},            {"?", "", 0, 1},             {"a/.b", "a/.b", 5, 0},
      {"a/*", "a/.b", 5, 1},      {"a/*", "a/.b", 4, 0},       {"[.]x", ".x", 4, 1},
      {"*x*y*", "axbxcy", 0, 0},  {"[abc", "[abc", 0, 0},      {"**?", "ab", 0, 0},
      {"a*", "a", 9, 0},          {"*b", "a/b", 9, 0},         {"[!/]", "a", 0, 0}, {"[!/]", "a", 1, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fnmatch(c.pattern, c.string, c.flags), c.want)
        << c.pattern << " " << c.string << " " << c.flags;
}

// Runs the start-up routine with the given program name.
void start_as(const char* name) {
  static std::string kept;
  kept = name;
  static char* args[2];
  args[0] = kept.data();
  args[1] = nullptr;
  int argc = 1;
  char** argv = args;
  os2init(&argc, &argv);
}

TEST(Allocation, XreallocAndXstrdup) {
  char* p = static_cast<char*>(xrealloc(nullptr, 4));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "abc", 4);
  p = static_cast<char*>(xrealloc(p, 100000));
  EXPECT_STREQ(p, "abc");
  EXPECT_EQ(xrealloc(p, 0), nullptr);
  char* s = xstrdup("hello");
  EXPECT_STREQ(s, "hello");
  std::free(s);
}

TEST(AllocationDeathTest, ExhaustedMemoryEndsWithStatus2) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer ends the program itself on a failed allocation";
#endif
  EXPECT_EXIT(start_as("prog"); xmalloc(static_cast<size_t>(-1) / 2),
              testing::ExitedWithCode(2), "^prog: virtual memory exhausted\n$");
}

TEST(ErrorDeathTest, FormatAndStatus) {
  EXPECT_EXIT(start_as("walker"); error(0, 0, "first %d", 1); error(3, ENOENT, "%s", "f"),
              testing::ExitedWithCode(3), "^walker: first 1\nwalker: f: No such file or directory\n$");
}

TEST(Os2init, ResponseFilesWithoutWildcards) {
  testsupport::ScratchDir d;
  d.write("resp", "one\n*.none\ntwo words\n");
  d.write("x.none", "");
  std::string at = "@" + (d / "resp");
  char name[] = "prog";
  char* args[] = {name, at.data(), nullptr};
  int argc = 2;
  char** argv = args;
  os2init(&argc, &argv);
  ASSERT_EQ(argc, 4);
  EXPECT_STREQ(argv[1], "one");
  EXPECT_STREQ(argv[2], "*.none");
  EXPECT_STREQ(argv[3], "two words");
  EXPECT_EQ(argv[4], nullptr);
  EXPECT_STREQ(version_string, "XIL find version 3.8\n");
}

TEST(Exports, DynamicSymbolTableMatchesTheExportList) {
  std::ifstream in(WALKCORE_EXPORTS_FILE);
  std::vector<std::string> listed;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    EXPECT_EQ(std::stoi(line.substr(0, space)), static_cast<int>(listed.size()) + 1) << line;
    listed.push_back(line.substr(space + 1));
  }
  EXPECT_EQ(listed.size(), 24u);

  testsupport::RunOptions o;
  o.args = {"-D", "--defined-only", WALKCORE_LIBRARY};
  testsupport::RunResult r = testsupport::run("/usr/bin/nm", o);
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> defined;
  for (const std::string& line : testsupport::lines(r.out)) {
    size_t space = line.rfind(' ');
    if (space == std::string::npos) continue;
    std::string name = line.substr(space + 1);
    size_t at = name.find('@');
    if (at != std::string::npos) name.resize(at);
    defined.insert(name);
  }
  EXPECT_EQ(defined, std::set<std::string>(listed.begin(), listed.end()));
}

}  // namespace
