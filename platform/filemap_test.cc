#include "platform/filemap.h"

#include <fcntl.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/system.h"
#include "tests/support/harness.h"

using testsupport::ScratchDir;

// A private copy takes writes that never reach the file; giving pages back drops the
// changes of the pages wholly inside the range and keeps those of a page it only
// touches, which is what lets a reader keep a stop byte on a partly released page.
TEST(FileMap, PrivateCopyAndPagesGivenBack) {
  const std::size_t page = platform::page_size();
  ScratchDir dir;
  dir.write("f", std::string(page, 'a') + std::string(page, 'b') + "tail");
  int fd = platform::open_file((dir / "f").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const std::size_t length = 2 * page + 4;

  auto* shared = static_cast<char*>(platform::map_file(fd, 0, length, platform::mapping_access::read_only));
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(std::string(shared + 2 * page, 4), "tail");
  platform::advise_pages(shared, length, platform::page_use::fill_now);
  platform::advise_pages(shared, length, platform::page_use::sequential);
  platform::unmap_file(shared, length);

  auto* copy = static_cast<char*>(platform::map_file(fd, 0, length, platform::mapping_access::private_writable));
  ASSERT_NE(copy, nullptr);
  copy[0] = 'X';
  copy[page] = 'Y';
  copy[2 * page] = 'Z';
  // From the middle of the first page to the middle of the third: only the second is
  // wholly inside.
  platform::advise_pages(copy + page / 2, 2 * page, platform::page_use::give_back);
  EXPECT_EQ(copy[0], 'X');
  EXPECT_EQ(copy[page], 'b');
  EXPECT_EQ(copy[2 * page], 'Z');
  platform::unmap_file(copy, length);
  EXPECT_EQ(dir.read("f").substr(0, 1), "a");

  errno = 0;
  EXPECT_EQ(platform::map_file(-1, 0, page, platform::mapping_access::read_only), nullptr);
  EXPECT_EQ(errno, EBADF);
  platform::close_descriptor(fd);
}
