#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"

namespace {
char sh[] = "/bin/sh";
char dash_c[] = "-c";
}  // namespace

TEST(Process, WaitModeGivesTheExitStatusAndNoWaitTheIdentifier) {
  std::string cmd = "exit 7";
  char* argv[] = {sh, dash_c, cmd.data(), nullptr};
  char* envp[] = {nullptr};
  EXPECT_EQ(platform::start_program(platform::start_mode::wait, "/bin/sh", argv, envp), 7);

  pid_t pid = platform::start_program(platform::start_mode::no_wait, "/bin/sh", argv, envp);
  ASSERT_GT(pid, 0);
  platform::child_status st;
  ASSERT_EQ(platform::wait_for_child(pid, true, &st), pid);
  EXPECT_EQ(st.exit_code, 7);
  EXPECT_EQ(st.signal, 0);

  EXPECT_EQ(platform::start_program(platform::start_mode::no_wait, "/no/such/program", argv, envp), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(Process, ChildGetsGivenDescriptorsAndEnvironment) {
  int p[2];
  ASSERT_EQ(platform::make_pipe(p), 0);
  std::string cmd = "echo \"$X\"; kill -INT $$";
  std::string x = "X=from-parent";
  char* argv[] = {sh, dash_c, cmd.data(), nullptr};
  char* envp[] = {x.data(), nullptr};
  pid_t pid = platform::start_program(platform::start_mode::no_wait, "/bin/sh", argv, envp, -1, p[1]);
  ASSERT_GT(pid, 0);
  close(p[1]);
  char buf[64] = {};
  ssize_t n = read(p[0], buf, sizeof buf - 1);
  close(p[0]);
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "from-parent\n");
  platform::child_status st;
  ASSERT_EQ(platform::wait_for_child(pid, true, &st), pid);
  EXPECT_EQ(st.signal, SIGINT);
}

namespace {
volatile sig_atomic_t chld_seen = 0;
void on_chld(int) { chld_seen = 1; }
}  // namespace

TEST(Process, ChildEndRaisesSigchldAndNonBlockingWaitReturnsZero) {
  platform::install_signal_handler(SIGCHLD, on_chld);
  std::string cmd = "sleep 0.2";
  char* argv[] = {sh, dash_c, cmd.data(), nullptr};
  char* envp[] = {nullptr};
  pid_t pid = platform::start_program(platform::start_mode::no_wait, "/bin/sh", argv, envp);
  ASSERT_GT(pid, 0);
  platform::child_status st;
  EXPECT_EQ(platform::wait_for_child(pid, false, &st), 0);
  while (platform::wait_for_child(pid, true, &st) != pid) {
  }
  EXPECT_EQ(chld_seen, 1);
  platform::set_signal_default(SIGCHLD);
  EXPECT_EQ(platform::wait_for_child(-1, false, &st), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(Process, IgnoredDispositionIsReportedAndKeptByChildren) {
  platform::set_signal_ignored(SIGHUP);
  EXPECT_TRUE(platform::install_signal_handler(SIGHUP, on_chld));
  EXPECT_FALSE(platform::install_signal_handler(SIGHUP, on_chld));
  platform::set_signal_ignored(SIGHUP);
  // A shell started now sees SIGHUP ignored: kill -HUP does not end it.
  std::string cmd = "kill -HUP $$; exit 4";
  char* argv[] = {sh, dash_c, cmd.data(), nullptr};
  char* envp[] = {nullptr};
  EXPECT_EQ(platform::start_program(platform::start_mode::wait, "/bin/sh", argv, envp), 4);
  platform::set_signal_default(SIGHUP);
  EXPECT_STREQ(platform::signal_text(SIGTERM), "Terminated");
}
