#include "platform/nls.h"

#include <gtest/gtest.h>

namespace {

TEST(UpperCaseMap, MapsAsciiLettersAndKeepsOtherBytes) {
  unsigned char map[256];
  for (int i = 0; i < 256; ++i) map[i] = static_cast<unsigned char>(i);
  platform::upper_case_map(map);
  EXPECT_EQ(map[static_cast<unsigned char>('a')], 'A');
  EXPECT_EQ(map[static_cast<unsigned char>('z')], 'Z');
  EXPECT_EQ(map[static_cast<unsigned char>('A')], 'A');
  EXPECT_EQ(map[static_cast<unsigned char>('1')], '1');
  EXPECT_EQ(map[0], 0);
}

}  // namespace
