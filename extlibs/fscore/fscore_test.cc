#include "fscore/fscore.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"

namespace {

TEST(Drives, NamesAreTheTwoFloppyLetters) {
  for (const char* yes : {"A:", "B:", "a:", "b:"}) EXPECT_TRUE(fs_is_drive(yes)) << yes;
  for (const char* no : {"C:", "A", "A:x", "", "AB:", "./A:"}) EXPECT_FALSE(fs_is_drive(no)) << no;
  EXPECT_FALSE(fs_is_drive(nullptr));
}

TEST(Drives, WithoutASettingTheOpenFailsWithAMessage) {
  unsetenv("BLOCKCONV_DRIVE_A");
  set_program_name("prog");
  testing::internal::CaptureStderr();
  errno = 0;
  EXPECT_LT(fs_drive_open("A:", O_RDONLY, 0), 0);
  EXPECT_EQ(errno, ENODEV);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("BLOCKCONV_DRIVE_A"), std::string::npos);
}

TEST(Drives, ReadWriteSeekAndCloseTheNamedDevice) {
  std::string image;
  int fd = platform::make_temp_file(image, "drive");
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("BLOCKCONV_DRIVE_B", image.c_str(), 1);
  const int w = fs_drive_open("B:", O_RDWR | O_CREAT | O_TRUNC, 1);
  ASSERT_GE(w, 0);
  EXPECT_EQ(fs_drive_write(w, "0123456789", 10), 10);
  EXPECT_EQ(fs_drive_seek(w, 2, 0), 2);
  EXPECT_EQ(fs_drive_seek(w, 3, 1), 5);
  char buf[16];
  EXPECT_EQ(fs_read(w + FS_DRIVE_BASE, buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), "56789");
  EXPECT_EQ(fs_drive_close(w), 0);
  EXPECT_LT(fs_drive_close(w), 0);
  EXPECT_LT(fs_drive_read(w, buf, 1), 0);
  unsetenv("BLOCKCONV_DRIVE_B");
  unlink(image.c_str());
}

TEST(FsRead, OrdinaryDescriptors) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "ab", 2), 2);
  close(fds[1]);
  char buf[4];
  EXPECT_EQ(fs_read(fds[0], buf, 4), 2);
  EXPECT_EQ(fs_read(fds[0], buf, 4), 0);
  close(fds[0]);
  EXPECT_LT(fs_read(fds[0], buf, 4), 0);
}

}  // namespace
