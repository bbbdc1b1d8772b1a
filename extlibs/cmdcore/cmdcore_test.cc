#include "cmdcore/cmdcore.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "platform/identity.h"

namespace {

TEST(GroupMember, EffectiveAndSupplementaryGroups) {
  EXPECT_TRUE(group_member(platform::effective_group_id()));
  for (gid_t g : platform::supplementary_groups()) EXPECT_TRUE(group_member(g)) << g;
  // A group number nobody has.
  EXPECT_FALSE(group_member(static_cast<gid_t>(4000000123u)));
}

TEST(EnvUpdate, SetsAndRemoves) {
  EXPECT_EQ(env_update("CMDCORE_TEST_VAR=a=b"), 0);
  ASSERT_NE(getenv("CMDCORE_TEST_VAR"), nullptr);
  EXPECT_STREQ(getenv("CMDCORE_TEST_VAR"), "a=b");
  EXPECT_EQ(env_update("CMDCORE_TEST_VAR="), 0);
  EXPECT_STREQ(getenv("CMDCORE_TEST_VAR"), "");
  EXPECT_EQ(env_update("CMDCORE_TEST_VAR"), 0);
  EXPECT_EQ(getenv("CMDCORE_TEST_VAR"), nullptr);
  EXPECT_EQ(env_update("=x"), -1);
}

}  // namespace
