#include "platform/nls.h"

#include <fcntl.h>
#include <unistd.h>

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

TEST(IsTerminal, FilesAndPipesAreNotTerminals) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_FALSE(platform::is_terminal(fds[0]));
  close(fds[0]);
  close(fds[1]);
  int fd = open("/dev/null", O_RDONLY);
  EXPECT_FALSE(platform::is_terminal(fd));
  close(fd);
  EXPECT_FALSE(platform::is_terminal(-1));
}

}  // namespace
