#include "platform/sysmsg.h"

#include <gtest/gtest.h>

TEST(SystemMessage, KnownNumbersCarryTheirPrefixUnknownOnesHaveNone) {
  std::string text;
  ASSERT_TRUE(platform::system_message(2, text));
  EXPECT_EQ(text, "SYS0002: The system cannot find the file specified.");
  ASSERT_TRUE(platform::system_message(460, text));
  EXPECT_EQ(text.rfind("SYS0460: ", 0), 0u);
  for (long n : {0L, 7L, 9999L, -5L}) EXPECT_FALSE(platform::system_message(n, text)) << n;
}
