#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "platform/io.h"
#include "tests/support/harness.h"

using testsupport::ScratchDir;

TEST(Files, TextModeTurnsCrLfIntoLfOnly) {
  struct Case { std::string in, out; } cases[] = {
      {"a\r\nb\r\n", "a\nb\n"}, {"a\rb", "a\rb"}, {"\r\r\n", "\r\n"}, {"", ""}, {"x\r", "x\r"}};
  for (auto c : cases) {
    platform::text_mode_convert(c.in);
    EXPECT_EQ(c.in, c.out);
  }
  ScratchDir dir;
  dir.write("f", "all:\r\n\techo hi\r\n");
  std::string text;
  EXPECT_EQ(platform::read_text_file((dir / "f").c_str(), text), 0);
  EXPECT_EQ(text, "all:\n\techo hi\n");
  EXPECT_NE(platform::read_text_file((dir / "nope").c_str(), text), 0);
}

// Whole files come back whatever their size, also those whose size the system does
// not know ahead (a regular file of the process file system says 0), with the time
// modification_time gives.
TEST(Files, ReadsWholeFilesOfEverySizeWithTheirTime) {
  ScratchDir dir;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{200001}}) {
    std::string bytes(size, 'x');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    dir.write("f", bytes);
    std::string got;
    platform::file_time t = platform::time_not_looked_up;
    ASSERT_EQ(platform::read_binary_file((dir / "f").c_str(), got, &t), 0) << size;
    EXPECT_EQ(got, bytes) << size;
    EXPECT_EQ(t, platform::modification_time((dir / "f").c_str())) << size;
  }
  // Reads that move one byte at a time still bring the whole file.
  dir.write("g", std::string(5000, 'g'));
  platform::io_faults faults;
  faults.short_transfers = true;
  platform::set_io_faults(faults);
  std::string slow;
  int slow_status = platform::read_binary_file((dir / "g").c_str(), slow);
  platform::set_io_faults(platform::io_faults{});
  EXPECT_EQ(slow_status, 0);
  EXPECT_EQ(slow, std::string(5000, 'g'));
  std::string status;
  ASSERT_EQ(platform::read_binary_file("/proc/self/status", status), 0);
  EXPECT_NE(status.find("\nPid:"), std::string::npos);
  std::string none = "left over";
  EXPECT_EQ(platform::read_binary_file(dir.path().c_str(), none), EISDIR);
}

// Reading ahead takes plain files only: a FIFO (with no writer, where a read would wait
// for one) and a directory are left at once for the caller's own read.
TEST(Files, RegularTextFilesOnlyAndWithoutWaiting) {
  ScratchDir dir;
  dir.write("f", "a\r\nb\n");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::string text;
  platform::file_time t = platform::time_not_looked_up;
  ASSERT_EQ(platform::read_regular_text_file((dir / "f").c_str(), text, &t), 0);
  EXPECT_EQ(text, "a\nb\n");
  EXPECT_EQ(t, platform::modification_time((dir / "f").c_str()));
  EXPECT_EQ(platform::read_regular_text_file((dir / "nope").c_str(), text, &t), ENOENT);
  EXPECT_EQ(platform::read_regular_text_file((dir / "fifo").c_str(), text, &t), -1);
  EXPECT_EQ(platform::read_regular_text_file(dir.path().c_str(), text, &t), -1);
}

TEST(Files, ModificationTimesHaveFullResolutionAndSpecialValues) {
  ScratchDir dir;
  dir.write("f", "x");
  std::string f = dir / "f";
  EXPECT_EQ(platform::modification_time((dir / "missing").c_str()), platform::time_missing);
  ASSERT_EQ(platform::set_modification_time(f.c_str(), 1700000000123456789ULL), 0);
  EXPECT_EQ(platform::modification_time(f.c_str()), 1700000000123456789ULL);
  EXPECT_EQ(platform::time_seconds(1700000000123456789ULL), 1700000000);
  // Two changes within one second are still told apart.
  ASSERT_EQ(platform::set_modification_time(f.c_str(), 1700000000123456790ULL), 0);
  EXPECT_GT(platform::modification_time(f.c_str()), 1700000000123456789ULL);
  EXPECT_LT(platform::current_time(), platform::time_infinitely_new);
  EXPECT_GT(platform::current_time(), platform::time_very_old);
}

TEST(Files, TemporaryFilesAreExclusiveAndPrivate) {
  std::string a, b;
  int fa = platform::make_temp_file(a), fb = platform::make_temp_file(b);
  ASSERT_GE(fa, 0);
  ASSERT_GE(fb, 0);
  EXPECT_NE(a, b);
  struct stat st;
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(fcntl(fa, F_GETFD) & FD_CLOEXEC);
  close(fa);
  close(fb);
  unlink(a.c_str());
  unlink(b.c_str());
}

// Descriptors opened for the utilities never leak into the programs they start.
TEST(Files, OpenedFilesAreCloseOnExec) {
  ScratchDir d;
  d.write("f", "x");
  const int fd = platform::open_file((d / "f").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(platform::close_descriptor(fd), 0);
  std::FILE* stream = platform::open_stream((d / "f").c_str(), "r");
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(fcntl(fileno(stream), F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(std::fgetc(stream), 'x');
  std::fclose(stream);
  errno = 0;
  EXPECT_EQ(platform::open_stream((d / "missing").c_str(), "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST(Files, TempFileBesideTarget) {
  ScratchDir d;
  std::string name;
  int fd = platform::make_temp_file_beside((d / "target").c_str(), name);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(name.rfind(d.path() + "/", 0), 0u) << name;
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  close(fd);
  unlink(name.c_str());
}

TEST(Files, ProgramPathExecutableBitsAndDescriptors) {
  EXPECT_EQ(platform::running_program_path().substr(0, 1), "/");
  ScratchDir dir;
  dir.write("run", "#!/bin/sh\n", 0755);
  dir.write("plain", "", 0644);
  EXPECT_TRUE(platform::is_executable_file((dir / "run").c_str()));
  EXPECT_FALSE(platform::is_executable_file((dir / "plain").c_str()));
  EXPECT_FALSE(platform::is_executable_file(dir.path().c_str()));
  EXPECT_TRUE(platform::is_directory(dir.path().c_str()));
  int p[2];
  ASSERT_EQ(platform::make_pipe(p), 0);
  EXPECT_FALSE(platform::descriptor_is_regular_file(p[0]));
  int f = open((dir / "plain").c_str(), O_RDONLY);
  EXPECT_TRUE(platform::descriptor_is_regular_file(f));
  close(f);
  EXPECT_TRUE(fcntl(p[0], F_GETFD) & FD_CLOEXEC);
  platform::set_close_on_exec(p[0], false);
  EXPECT_FALSE(fcntl(p[0], F_GETFD) & FD_CLOEXEC);
  int d = platform::duplicate_descriptor(p[1]);
  EXPECT_TRUE(fcntl(d, F_GETFD) & FD_CLOEXEC);
  close(p[0]);
  close(p[1]);
  close(d);
  EXPECT_STREQ(platform::error_text(ENOENT), "No such file or directory");
}
