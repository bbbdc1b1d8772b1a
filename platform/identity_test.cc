#include "platform/identity.h"

#include <gtest/gtest.h>

namespace {

TEST(Lookup, RootUserAndGroup) {
  uid_t uid = 1;
  gid_t gid = 1;
  ASSERT_TRUE(platform::user_by_name("root", &uid, &gid));
  EXPECT_EQ(uid, 0u);
  EXPECT_EQ(gid, 0u);
  ASSERT_TRUE(platform::group_by_name("root", &gid));
  EXPECT_EQ(gid, 0u);
  EXPECT_FALSE(platform::user_by_name("no-such-user-xyz", &uid, &gid));
  EXPECT_FALSE(platform::group_by_name("no-such-group-xyz", &gid));
  std::vector<gid_t> groups = platform::user_groups("root", 0);
  ASSERT_FALSE(groups.empty());
  EXPECT_EQ(groups[0], 0u);
}

}  // namespace
