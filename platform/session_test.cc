#include "platform/session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

namespace {

// Reads what the pipe gives until every writer has closed it; false when that does
// not happen within the guard time (the test has then failed anyway).
bool read_to_end(int fd, std::string& out, const std::string& until = "") {
  char buf[256];
  for (;;) {
    if (!until.empty() && out.find(until) != std::string::npos) return true;
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) return false;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return until.empty();
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// Starts sh -c SCRIPT in a session, its output (and every descendant's) into a pipe
// whose read end goes to *out.
pid_t start_shell(const std::string& script, int* out) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return -1;
  int out_fd = p[1];
  *out = p[0];
  std::string s = script;
  char sh[] = "sh", dash_c[] = "-c";
  char* argv[] = {sh, dash_c, s.data(), nullptr};
  char* envp[] = {nullptr};
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  setenv("PATH", "/usr/bin:/bin", 1);
  pid_t pid = platform::start_session("sh", argv, envp, in, out_fd, out_fd);
  close(in);
  close(out_fd);
  return pid;
}

TEST(Session, StartsInANewSessionOfItsOwn) {
  int fd;
  pid_t pid = start_shell("echo $$ $(cut -d' ' -f6 /proc/$$/stat)", &fd);
  ASSERT_GT(pid, 0);
  std::string out;
  ASSERT_TRUE(read_to_end(fd, out));
  close(fd);
  EXPECT_EQ(out, std::to_string(pid) + " " + std::to_string(pid) + "\n");
  int status;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);

  char name[] = "no-such-program-anywhere";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(platform::start_session(name, argv, argv + 1, 0, 1, 2), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(Session, EndsTheWholeTree) {
  int fd;
  // Grandchildren, one of them in a session of its own; every one holds the pipe.
  pid_t pid = start_shell("sh -c 'sleep 300 & wait' & setsid sleep 300 & sleep 300 & echo ready; wait", &fd);
  ASSERT_GT(pid, 0);
  std::string out;
  ASSERT_TRUE(read_to_end(fd, out, "ready\n"));
  EXPECT_GE(platform::end_process_tree(pid), 4);
  // The pipe ends only when no process of the tree holds it any more.
  EXPECT_TRUE(read_to_end(fd, out));
  close(fd);
  int status;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(platform::end_process_tree(pid), 0);
}

TEST(Session, InterpretersThatTakeSlashC) {
  struct {
    const char* path;
    bool slash_c;
  } cases[] = {{"cmd", true},       {"C:\\OS2\\CMD.EXE", true}, {"/usr/bin/4os2.exe", true},
               {"COMMAND.COM", true}, {"4dos", true},            {"/bin/sh", false},
               {"cmdx", false},     {"/bin/bash", false}};
  for (const auto& c : cases) EXPECT_EQ(platform::interpreter_takes_slash_c(c.path), c.slash_c) << c.path;
}

}  // namespace
