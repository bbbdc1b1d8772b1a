#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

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

TEST(Terminal, KeyInputTakesEachKeyAsTypedAndPutsTheSettingsBack) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct termios before, during, after;
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_TRUE(platform::is_terminal(slave));
  ASSERT_EQ(platform::begin_key_input(slave), 0);
  ASSERT_EQ(tcgetattr(slave, &during), 0);
  EXPECT_FALSE(during.c_lflag & (ECHO | ICANON | ISIG));
  // Enter arrives as a carriage return and Ctrl-C as a byte, one key at a time.
  ASSERT_EQ(write(master, "\r\x03", 2), 2);
  unsigned char key = 0;
  ASSERT_EQ(platform::read_key(slave, &key), 1);
  EXPECT_EQ(key, '\r');
  ASSERT_EQ(platform::read_key(slave, &key), 1);
  EXPECT_EQ(key, 3);
  platform::end_key_input();
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc), 0);
  close(master);
  close(slave);
}

TEST(Terminal, ProgramRunsOnANewPseudoTerminal) {
  char sh[] = "/bin/sh", dash_c[] = "-c";
  char script[] = "tty; stty size; echo \"T=$TERM\"";
  char term[] = "TERM=vt100";
  char* argv[] = {sh, dash_c, script, nullptr};
  char* envp[] = {term, nullptr};
  int master = -1;
  pid_t pid = platform::start_in_pseudo_terminal("/bin/sh", argv, envp, 24, 80, &master);
  ASSERT_GT(pid, 0);
  std::string out;
  char buf[256];
  for (;;) {
    pollfd p = {master, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 60000), 0);
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the program and its terminal are gone
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(master);
  int status;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_NE(out.find("/dev/pts/"), std::string::npos) << out;
  EXPECT_NE(out.find("24 80\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("T=vt100\r\n"), std::string::npos) << out;

  char missing[] = "/no/such/program";
  argv[0] = missing;
  EXPECT_EQ(platform::start_in_pseudo_terminal(missing, argv, envp, 24, 80, &master), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);  // no child left behind
}

}  // namespace
