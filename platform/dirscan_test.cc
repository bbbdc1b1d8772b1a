#include "platform/dirscan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

using testsupport::ScratchDir;

TEST(DirScan, IdentityAndReading) {
  ScratchDir dir;
  dir.write("a", "");
  dir.write("sub/b", "");
  platform::file_identity one, two;
  ASSERT_TRUE(platform::file_identity_of((dir / "sub").c_str(), &one));
  ASSERT_TRUE(platform::file_identity_of((dir / "sub/../sub").c_str(), &two));
  EXPECT_EQ(one.device, two.device);
  EXPECT_EQ(one.inode, two.inode);
  EXPECT_FALSE(platform::file_identity_of((dir / "missing").c_str(), &one));

  platform::directory_stream* s = platform::open_directory(dir.path().c_str());
  ASSERT_NE(s, nullptr);
  std::set<std::string> names;
  const char* name;
  std::uint64_t inode;
  while (platform::read_directory(s, &name, &inode)) names.insert(name);
  platform::close_directory(s);
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "a", "sub"}));
  EXPECT_EQ(platform::open_directory((dir / "a").c_str()), nullptr);
}

// A fake directory that lists two names whatever is on disk.
void* fake_open(const char*) { return new int(0); }
const char* fake_read(void* c) {
  int& i = *static_cast<int*>(c);
  static const char* names[] = {"zz.c", "aa.c", "b.h"};
  return i < 3 ? names[i++] : nullptr;
}
void fake_close(void* c) { delete static_cast<int*>(c); }

TEST(DirScan, WildcardsReadThroughInstalledOperations) {
  platform::set_wildcard_directory_operations({fake_open, fake_read, fake_close});
  std::vector<std::string> names;
  EXPECT_EQ(platform::expand_wildcard("nowhere/*.c", true, &names), platform::wildcard_ok);
  EXPECT_EQ(names, (std::vector<std::string>{"nowhere/aa.c", "nowhere/zz.c"}));
  names.clear();
  EXPECT_EQ(platform::expand_wildcard("*.x", true, &names), platform::wildcard_ok);
  EXPECT_EQ(names, (std::vector<std::string>{"*.x"}));
  names.clear();
  EXPECT_EQ(platform::expand_wildcard("*.x", false, &names), platform::wildcard_ok);
  EXPECT_TRUE(names.empty());
}

TEST(DirScan, MatchAndWildcardTest) {
  EXPECT_TRUE(platform::wildcard_match("*.o", "a.o"));
  EXPECT_FALSE(platform::wildcard_match("*.o", ".a.o"));
  EXPECT_FALSE(platform::wildcard_match("*.o", "d/a.o"));
  EXPECT_TRUE(platform::wildcard_match("a\\*", "a*"));
  EXPECT_TRUE(platform::has_wildcard("a*"));
  EXPECT_TRUE(platform::has_wildcard("a[bc]"));
  EXPECT_FALSE(platform::has_wildcard("a[bc"));
  EXPECT_FALSE(platform::has_wildcard("a\\*b"));
  EXPECT_FALSE(platform::has_wildcard("plain.o"));
}

}  // namespace
