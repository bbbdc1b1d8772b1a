#include "platform/io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/harness.h"

namespace {

struct FaultsOff {
  ~FaultsOff() { platform::set_io_faults({}); }
};

// Every write is checked against the file written and what write_all says of it.
TEST(Io, WritesUnderInjectedFaults) {
  struct Case {
    const char* faults;
    int error;                // write_all's answer
    const char* arrived;      // what the file holds afterwards
  };
  const Case cases[] = {
      {"", 0, "hello, world"},
      {"interrupt", 0, "hello, world"},
      {"short,interrupt", 0, "hello, world"},
      {"enospc@5", ENOSPC, "hello"},
      {"eio@0", EIO, ""},
      {"short,enospc@7", ENOSPC, "hello, "},
  };
  FaultsOff off;
  for (const Case& c : cases) {
    testsupport::ScratchDir dir;
    platform::io_faults f;
    ASSERT_TRUE(platform::parse_io_faults(c.faults, &f)) << c.faults;
    int fd = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    platform::set_io_faults(f);
    std::size_t written = 99;
    EXPECT_EQ(platform::write_all(fd, "hello, world", 12, &written), c.error) << c.faults;
    platform::set_io_faults({});
    close(fd);
    EXPECT_EQ(dir.read("out"), c.arrived) << c.faults;
    EXPECT_EQ(written, std::string(c.arrived).size()) << c.faults;
  }
}

TEST(Io, ReadsUnderInjectedFaults) {
  FaultsOff off;
  testsupport::ScratchDir dir;
  dir.write("in", "abcdef");
  for (const char* faults : {"", "interrupt", "short", "short,interrupt"}) {
    platform::io_faults f;
    ASSERT_TRUE(platform::parse_io_faults(faults, &f));
    int fd = open((dir / "in").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    platform::set_io_faults(f);
    char buf[16];
    // A short read gives one byte; read_full still gathers everything up to the end.
    ssize_t first = platform::read_some(fd, buf, 3);
    EXPECT_EQ(first, f.short_transfers ? 1 : 3) << faults;
    ssize_t rest = platform::read_full(fd, buf + first, sizeof buf - static_cast<std::size_t>(first));
    platform::set_io_faults({});
    close(fd);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(first + rest)), "abcdef") << faults;
  }
}

TEST(Io, FaultListsThatAreNotUnderstoodAreRefused) {
  platform::io_faults f;
  for (const char* bad : {"enospc", "enospc@", "enospc@-1", "eio@3x", "full@1", "interrupts"})
    EXPECT_FALSE(platform::parse_io_faults(bad, &f)) << bad;
  ASSERT_TRUE(platform::parse_io_faults("interrupt,eio@9", &f));
  EXPECT_TRUE(f.interrupt);
  EXPECT_FALSE(f.short_transfers);
  EXPECT_EQ(f.eio_after, 9);
  EXPECT_EQ(f.enospc_after, -1);
}

}  // namespace
