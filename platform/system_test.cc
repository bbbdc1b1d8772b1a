#include "platform/system.h"

#include <unistd.h>

#include <gtest/gtest.h>

TEST(System, LoadAverageAndIdentitiesAreTheRealOnes) {
  double load = -1;
  ASSERT_TRUE(platform::load_average(&load));
  EXPECT_GE(load, 0.0);
  EXPECT_EQ(platform::real_user_id(), getuid());
  EXPECT_EQ(platform::effective_group_id(), getegid());
  std::string name, home;
  EXPECT_TRUE(platform::user_name(getuid(), name));
  EXPECT_FALSE(name.empty());
  EXPECT_TRUE(platform::user_home(name.c_str(), home));
  EXPECT_FALSE(platform::user_home("no-such-user-here", home));
}
