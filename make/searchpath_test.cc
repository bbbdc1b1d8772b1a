#include "make/searchpath.h"

#include <gtest/gtest.h>

#include <string>

#include "make/dircache.h"
#include "make/dircache_test.h"
#include "make/filetable.h"
#include "tests/support/harness.h"

namespace {

using mk_test::test_dir;

std::string vpath_listing() {
  testing::internal::CaptureStdout();
  mk::print_vpath();
  return testing::internal::GetCapturedStdout();
}

// The vpath part of the listing (before the general path).
std::string vpath_lines() {
  std::string out = vpath_listing();
  return out.substr(0, out.find("\n# No general"));
}

class VpathTest : public testing::Test {
 protected:
  void SetUp() override {
    mk::directory_cache_reset();  // other cases may remove directories they read
    mk::vpath_define(nullptr, nullptr);
  }
  void TearDown() override { mk::vpath_define(nullptr, nullptr); }
  test_dir dir;
};

TEST_F(VpathTest, DefineKeepsExistingDirectoriesOnly) {
  dir.mkdir("src");
  std::string src = dir / "src", lib = dir / "lib";
  mk::vpath_define("%.c", (src + "/:" + lib + " . ./").c_str());
  EXPECT_EQ(vpath_lines(), "\n# VPATH Search Paths\n\nvpath %.c " + src + "\n\n# 1 `vpath' search paths.\n");
  mk::vpath_define("%.h", (lib + ":").c_str());  // nothing exists: no entry
  mk::vpath_define("%.c", nullptr);               // removes the %.c entry
  EXPECT_EQ(vpath_lines(), "\n# VPATH Search Paths\n\n# No `vpath' search paths.\n");
}

TEST_F(VpathTest, SearchInOrderAndRemoval) {
  dir.write("inc/a.h", "");
  dir.write("inc2/a.h", "");
  dir.write("inc2/b.h", "");
  dir.write("src/sub/x.c", "");
  std::string inc = dir / "inc", inc2 = dir / "inc2";
  // Entries go newest first while reading; vpath_build puts them in reading order.
  mk::vpath_define("%.h", inc.c_str());
  mk::vpath_define("%.h", inc2.c_str());
  mk::vpath_define("%.c", (dir / "src").c_str());
  mk::vpath_build();

  std::string name = "a.h";
  platform::file_time t = 0;
  ASSERT_TRUE(mk::vpath_search(name, &t));
  EXPECT_EQ(name, inc + "/a.h");
  EXPECT_EQ(t, platform::modification_time((inc + "/a.h").c_str()));
  name = "b.h";
  ASSERT_TRUE(mk::vpath_search(name, nullptr));
  EXPECT_EQ(name, inc2 + "/b.h");
  name = "sub/x.c";  // the directory part is kept under the search directory
  ASSERT_TRUE(mk::vpath_search(name, nullptr));
  EXPECT_EQ(name, dir / "src/sub/x.c");
  name = "x.c";
  EXPECT_FALSE(mk::vpath_search(name, nullptr));
  EXPECT_EQ(name, "x.c");
  name = "/abs/a.h";  // absolute names are never searched
  EXPECT_FALSE(mk::vpath_search(name, nullptr));

  std::string listing = vpath_lines();
  EXPECT_LT(listing.find("vpath %.h " + inc + "\n"), listing.find("vpath %.h " + inc2 + "\n"));
  EXPECT_NE(listing.find("\n# 3 `vpath' search paths.\n"), std::string::npos);

  mk::vpath_define("%.h", nullptr);
  name = "a.h";
  EXPECT_FALSE(mk::vpath_search(name, nullptr));
}

TEST_F(VpathTest, FileTableCandidates) {
  dir.mkdir("gen");
  std::string gen = dir / "gen";
  mk::vpath_define("%.y", gen.c_str());
  mk::vpath_build();
  // A candidate that another rule mentions is found without existing, with time 0.
  mk::file_enter(gen + "/p.y");
  std::string name = "p.y";
  platform::file_time t = 5;
  ASSERT_TRUE(mk::vpath_search(name, &t));
  EXPECT_EQ(name, gen + "/p.y");
  EXPECT_EQ(t, platform::time_not_looked_up);
  // When the name searched is a target, the candidate must be a target too.
  mk::file_enter("q.y")->is_target = true;
  mk::file_enter(gen + "/q.y");
  name = "q.y";
  EXPECT_FALSE(mk::vpath_search(name, &t));
  mk::file_lookup(gen + "/q.y")->is_target = true;
  EXPECT_TRUE(mk::vpath_search(name, &t));
}

TEST_F(VpathTest, PatternWithoutPercentAndListForm) {
  dir.write("one/exact.txt", "");
  dir.write("two/other.txt", "");
  std::string one = dir / "one", two = dir / "two";
  mk::vpath_define("exact.txt", (one + " \t" + two).c_str());
  mk::vpath_build();
  std::string name = "exact.txt";
  EXPECT_TRUE(mk::vpath_search(name, nullptr));
  name = "other.txt";
  EXPECT_FALSE(mk::vpath_search(name, nullptr));
  EXPECT_NE(vpath_lines().find("vpath exact.txt " + one + ":" + two + "\n"), std::string::npos);

  // The root as a search directory gives "/" and the name; ":" always separates.
  mk::vpath_define("tmp", "/");
  name = "tmp";
  EXPECT_TRUE(mk::vpath_search(name, nullptr));
  EXPECT_EQ(name, "/tmp");
  mk::vpath_define("%.q", ("c:" + one).c_str());
  EXPECT_NE(vpath_lines().find("vpath %.q " + one + "\n"), std::string::npos);
}

}  // namespace
