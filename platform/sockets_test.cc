#include "platform/sockets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/harness.h"

namespace {

// Points the runtime directory at a fresh private directory for one test.
struct runtime_in_scratch {
  testsupport::ScratchDir dir;
  std::string run = dir / "run";
  runtime_in_scratch() {
    dir.mkdir("run");
    chmod(run.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  }
  ~runtime_in_scratch() { unsetenv("XDG_RUNTIME_DIR"); }
};

int mode_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

TEST(Sockets, PairCarriesBytesBothWaysAndLeavesNoName) {
  runtime_in_scratch rt;
  int own = -1, child = -1;
  ASSERT_EQ(platform::open_socket_pair("pair.1", &own, &child), 0) << strerror(errno);
  EXPECT_EQ(mode_of(rt.run + "/socket"), 0700);
  EXPECT_EQ(mode_of(rt.run + "/socket/pair.1"), -1);  // removed once connected
  EXPECT_TRUE(fcntl(own, F_GETFD) & FD_CLOEXEC);
  EXPECT_FALSE(fcntl(child, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(platform::is_socket(own));

  char buf[8] = {};
  ASSERT_EQ(platform::socket_send(own, "ping", 4), 4);
  ASSERT_EQ(platform::socket_receive(child, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "ping");
  ASSERT_EQ(platform::socket_send(child, "pong", 4), 4);
  ASSERT_EQ(platform::socket_receive(own, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "pong");
  EXPECT_EQ(platform::socket_receive(own, buf, sizeof buf, /*wait=*/false), -1);
  EXPECT_EQ(errno, EAGAIN);
  platform::close_socket(child);
  EXPECT_EQ(platform::socket_receive(own, buf, sizeof buf), 0);
  EXPECT_EQ(platform::socket_send(own, "x", 1), -1);  // no SIGPIPE: an error
  EXPECT_EQ(errno, EPIPE);
  platform::close_socket(own);

  // A name left behind (by an earlier process with the same number) is replaced.
  ASSERT_EQ(close(open((rt.run + "/socket/pair.2").c_str(), O_CREAT | O_WRONLY, 0600)), 0);
  ASSERT_EQ(platform::open_socket_pair("pair.2", &own, &child), 0) << strerror(errno);
  platform::close_socket(own);
  platform::close_socket(child);
}

TEST(Sockets, DirectoriesOthersCouldEnterAreRefused) {
  runtime_in_scratch rt;
  rt.dir.mkdir("run/socket");
  chmod((rt.run + "/socket").c_str(), 0755);
  int own, child;
  EXPECT_EQ(platform::open_socket_pair("x", &own, &child), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(own, -1);
  EXPECT_EQ(child, -1);
  rmdir((rt.run + "/socket").c_str());
  symlink(rt.dir.path().c_str(), (rt.run + "/socket").c_str());
  EXPECT_EQ(platform::socket_path("x"), "");
  EXPECT_EQ(errno, EPERM);
}

TEST(Sockets, RuntimeDirectoryFallsBackToOurOwnInTmp) {
  testsupport::ScratchDir dir;
  dir.mkdir("open");
  chmod(dir.path().c_str(), 0700);
  chmod((dir / "open").c_str(), 0755);
  setenv("XDG_RUNTIME_DIR", (dir / "open").c_str(), 1);  // others may enter: not used
  setenv("TMPDIR", dir.path().c_str(), 1);
  std::string expected = dir / ("os2-runtime-" + std::to_string(geteuid()));
  EXPECT_EQ(platform::runtime_directory(), expected);
  EXPECT_EQ(mode_of(expected), 0700);
  // A runtime directory deeper than a socket address holds still serves.
  std::string deep = dir / std::string(100, 'd');
  mkdir(deep.c_str(), 0700);
  setenv("TMPDIR", deep.c_str(), 1);
  int own, child;
  ASSERT_EQ(platform::open_socket_pair("deep", &own, &child), 0) << strerror(errno);
  ASSERT_EQ(platform::socket_send(own, "d", 1), 1);
  char c;
  EXPECT_EQ(platform::socket_receive(child, &c, 1), 1);
  platform::close_socket(own);
  platform::close_socket(child);
  EXPECT_FALSE(std::filesystem::exists(deep + "/os2-runtime-" + std::to_string(geteuid()) + "/socket/deep"));
  EXPECT_EQ(platform::open_socket_pair(std::string(120, 'n').c_str(), &own, &child), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  unsetenv("XDG_RUNTIME_DIR");
  unsetenv("TMPDIR");
}

}  // namespace
