#include "make/dircache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dirscan.h"
#include "make/dircache_test.h"
#include "tests/support/harness.h"

namespace {

using mk_test::test_dir;

// Each case starts from an empty cache (other cases may remove directories they read).
class DirCache : public testing::Test {
 protected:
  void SetUp() override { mk::directory_cache_reset(); }
};

// The directory lines of the -p listing that mention a name.
std::vector<std::string> listing_lines_for(const std::string& name) {
  testing::internal::CaptureStdout();
  mk::print_directories();
  std::vector<std::string> out;
  for (auto& line : testsupport::lines(testing::internal::GetCapturedStdout()))
    if (line.rfind("# " + name + " ", 0) == 0 || line.rfind("# " + name + ":", 0) == 0)
      out.push_back(line);
  return out;
}

std::vector<std::string> glob_names(const std::string& pattern) {
  mk::dir_setup_glob();
  glob_t g;
  std::memset(&g, 0, sizeof g);
  std::vector<std::string> names;
  if (mk::dir_glob(pattern.c_str(), 0, &g) == 0)
    for (std::size_t i = 0; i < g.gl_pathc; ++i) names.emplace_back(g.gl_pathv[i]);
  globfree(&g);
  return names;
}

TEST_F(DirCache, ExistenceAndSharedContents) {
  test_dir dir;
  dir.write("d/x", "");
  dir.write("d/y", "");
  std::string d = dir / "d";
  EXPECT_TRUE(mk::file_exists(d + "/x"));
  EXPECT_TRUE(mk::file_exists(d + "/../d/y"));
  EXPECT_FALSE(mk::file_exists(d + "/z"));
  EXPECT_TRUE(mk::directory_file_exists(d, "x"));
  EXPECT_TRUE(mk::directory_file_exists(d, ""));  // the directory itself is readable
  // A file created after its directory was read is not seen.
  dir.write("d/late", "");
  EXPECT_FALSE(mk::file_exists(d + "/late"));

  // Both names lead to one contents record: the same device, inode and counts.
  auto a = listing_lines_for(d);
  auto b = listing_lines_for(d + "/../d");
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0].substr(d.size() + 2), b[0].substr(d.size() + 7));
  EXPECT_NE(a[0].find(": 4 files, no impossibilities."), std::string::npos) << a[0];
  EXPECT_EQ(&mk::directory_canonical_name(d), &mk::directory_canonical_name(d));
}

TEST_F(DirCache, ReadsOnlyAsFarAsNeeded) {
  test_dir dir;
  for (const char* n : {"a", "b", "c", "e"}) dir.write(std::string("d/") + n, "");
  std::string d = dir / "d";
  // The first name the directory gives answers without reading the rest.
  platform::directory_stream* s = platform::open_directory(d.c_str());
  const char* first;
  std::uint64_t inode;
  ASSERT_TRUE(platform::read_directory(s, &first, &inode));
  std::string first_name = first;
  platform::close_directory(s);
  EXPECT_TRUE(mk::file_exists(d + "/" + first_name));
  auto lines = listing_lines_for(d);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(": 1 files, no impossibilities so far."), std::string::npos) << lines[0];
  EXPECT_FALSE(mk::file_exists(d + "/nothing"));  // reads on to the end
  lines = listing_lines_for(d);
  EXPECT_NE(lines[0].find(": 6 files, no impossibilities."), std::string::npos) << lines[0];
}

TEST_F(DirCache, AtMostNineStreamsOpen) {
  test_dir dir;
  std::vector<std::string> dirs;
  for (int i = 0; i < 12; ++i) {
    std::string sub = "s" + std::to_string(i);
    for (const char* n : {"a", "b", "c"}) dir.write(sub + "/" + n, "");
    dirs.push_back(dir / sub);
  }
  // "." is listed first by the file systems the tests run on; either way no more than
  // nine reads may stay open.
  for (auto& d : dirs) mk::directory_file_exists(d, ".");
  testing::internal::CaptureStdout();
  mk::print_directories();
  int open = 0;
  for (auto& line : testsupport::lines(testing::internal::GetCapturedStdout()))
    if (line.find(" so far.") != std::string::npos) ++open;
  EXPECT_LE(open, 9);
  for (auto& d : dirs) EXPECT_TRUE(mk::directory_file_exists(d, "c"));
  for (auto& d : dirs) EXPECT_FALSE(mk::directory_file_exists(d, "none"));  // closes them
}

TEST_F(DirCache, ImpossibleMarks) {
  test_dir dir;
  dir.write("sub/y.c", "");
  std::string sub = dir / "sub";
  mk::file_mark_impossible(sub + "/x.c");
  EXPECT_TRUE(mk::file_is_impossible(sub + "/x.c"));
  EXPECT_FALSE(mk::file_is_impossible(sub + "/y.c"));
  dir.write("sub/x.c", "");  // appears later: still impossible
  EXPECT_FALSE(mk::file_exists(sub + "/x.c"));
  EXPECT_EQ(glob_names(sub + "/*.c"), (std::vector<std::string>{sub + "/y.c"}));
  auto lines = listing_lines_for(sub);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" files, 1 impossibilities."), std::string::npos) << lines[0];

  // A directory that does not exist can hold impossible names too.
  mk::file_mark_impossible(dir / "nodir/q.c");
  EXPECT_TRUE(mk::file_is_impossible(dir / "nodir/q.c"));
  EXPECT_FALSE(mk::file_exists(dir / "nodir/q.c"));
}

TEST_F(DirCache, MissingAndUnreadableDirectories) {
  test_dir dir;
  dir.write("plain", "");
  EXPECT_FALSE(mk::file_exists(dir / "missing/x"));
  EXPECT_FALSE(mk::file_exists(dir / "plain/x"));
  EXPECT_FALSE(mk::directory_file_exists(dir / "missing", ""));
  EXPECT_EQ(listing_lines_for(dir / "missing"),
            (std::vector<std::string>{"# " + dir / "missing" + ": could not be stat'd."}));
  auto lines = listing_lines_for(dir / "plain");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("): could not be opened."), std::string::npos) << lines[0];
  EXPECT_TRUE(glob_names(dir / "missing/*").empty());
}

TEST_F(DirCache, WildcardsThroughTheCache) {
  test_dir dir;
  for (const char* n : {"b.c", "a.c", "c.h", ".hidden.c", "sub/d.c"}) dir.write(n, "");
  std::string p = dir.path();
  EXPECT_EQ(glob_names(p + "/*.c"), (std::vector<std::string>{p + "/a.c", p + "/b.c"}));
  EXPECT_EQ(glob_names(p + "/*/*.c"), (std::vector<std::string>{p + "/sub/d.c"}));
  EXPECT_EQ(glob_names(p + "/[ab].c"), (std::vector<std::string>{p + "/a.c", p + "/b.c"}));
  // Names from the cache: a file created after the read is not matched.
  dir.write("new.c", "");
  EXPECT_EQ(glob_names(p + "/*.c").size(), 2u);
}

// "DIR/*SUFFIX" is answered from the cache without the matcher: the answer must be
// the matcher's own (hidden names, names that are all suffix, impossible marks, order).
TEST_F(DirCache, SimpleWildcardsMatchLikeTheMatcher) {
  test_dir dir;
  for (const char* n : {"z.c", "a.c", ".c", ".h.c", "c", "x.c.o", "ab.c", "B.c", "sub/q.c"})
    dir.write(n, "");
  std::string p = dir.path();
  mk::file_mark_impossible(p + "/ab.c");
  EXPECT_EQ(glob_names(p + "/*.c"), glob_names(p + "/*[.]c"));
  EXPECT_EQ(glob_names(p + "/*.c"),
            (std::vector<std::string>{p + "/B.c", p + "/a.c", p + "/z.c"}));
  EXPECT_EQ(glob_names(p + "/*"), glob_names(p + "/[!.]*"));
  EXPECT_TRUE(glob_names(p + "/*.none").empty());
  // Without a match, GLOB_NOCHECK gives the pattern itself.
  glob_t g;
  std::memset(&g, 0, sizeof g);
  ASSERT_EQ(mk::dir_glob((p + "/*.none").c_str(), GLOB_NOCHECK, &g), 0);
  ASSERT_EQ(g.gl_pathc, 1u);
  EXPECT_STREQ(g.gl_pathv[0], (p + "/*.none").c_str());
  globfree(&g);
}

TEST_F(DirCache, RootNames) {
  EXPECT_TRUE(mk::file_exists("/tmp"));
  EXPECT_FALSE(mk::file_exists("/no-such-name-here"));
}

TEST_F(DirCache, ListingTotals) {
  testing::internal::CaptureStdout();
  mk::print_directories();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("\n# Directories\n\n", 0), 0u);
  auto all = testsupport::lines(out);
  ASSERT_FALSE(all.empty());
  EXPECT_NE(all.back().find(" impossibilities in "), std::string::npos) << all.back();
  EXPECT_NE(all.back().find(" directories."), std::string::npos);
}

}  // namespace
