// telnetdc driven from the client's side of a real socket pair, as sockgate drives it.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/sockets.h"
#include "tests/sockgate/interactive.h"
#include "tests/support/harness.h"

namespace {

const std::string question = "\xff\xfd\x18\xff\xfa\x18\x01\xff\xf0";  // DO TTYPE, SB TTYPE SEND
const std::string offers = "\xff\xfb\x01\xff\xfb\x03\xff\xf1\xff\xf1";

std::string answer(const std::string& type) { return "\xff\xfa\x18" + std::string(1, '\0') + type + "\xff\xf0"; }

// telnetdc started on one end of a socket pair; the test holds the other.
struct session {
  testsupport::ScratchDir dir;
  sockgate_tests::started started;
  std::unique_ptr<sockgate_tests::conversation> client;
  std::unique_ptr<sockgate_tests::conversation> diagnostics;

  explicit session(std::vector<std::string> extra = {}, std::map<std::string, std::string> env = {}) {
    dir.mkdir("run");
    chmod((dir / "run").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    int own, child;
    if (platform::open_socket_pair(("t." + std::to_string(getpid())).c_str(), &own, &child) != 0) abort();
    std::vector<std::string> args = {std::to_string(child)};
    args.insert(args.end(), extra.begin(), extra.end());
    env.emplace("SHELL", "/bin/sh");
    env.emplace("HOME", dir.path());
    started = sockgate_tests::start_with_pipe(testsupport::program_path("telnetdc"), args,
                                              sockgate_tests::environment(env, {"ENV"}), child);
    close(child);
    client = std::make_unique<sockgate_tests::conversation>(own);
    diagnostics = std::make_unique<sockgate_tests::conversation>(started.fd);
  }
};

TEST(Telnetdc, ShellSessionWithDoubledIac) {
  session s;
  ASSERT_TRUE(s.client->expect(question));
  s.client->send(answer("vt100"));
  ASSERT_TRUE(s.client->expect(offers));
  s.client->send(std::string("echo M$((40+2)) $TERM\r") + '\0');
  ASSERT_TRUE(s.client->expect("M42 vt100\r\n")) << s.client->seen();
  // The session's 0xFF reaches the client doubled.
  s.client->send("printf 'A\\377B\\n'\r");
  ASSERT_TRUE(s.client->expect("A\xff\xff" "B\r\n")) << s.client->seen();
  // The client's doubled 0xFF is one byte for the session; its commands are dropped.
  s.client->send("ec\xff\xf1ho x\xff\xffy | od -An -tx1\r\n");
  ASSERT_TRUE(s.client->expect("78 ff 79 0a")) << s.client->seen();
  s.client->send("exit\r");
  EXPECT_TRUE(s.client->read_to_end());
  EXPECT_EQ(sockgate_tests::wait_status(s.started.pid), 0);
}

TEST(Telnetdc, SessionEndsWhenTheClientGoes) {
  session s({"", "/some/sockgate"});  // an empty init script: the login shell as without one
  ASSERT_TRUE(s.client->expect(question));
  s.client->send(answer("ansi"));
  s.client->send("echo M$((1+1))\r");
  ASSERT_TRUE(s.client->expect("M2\r\n")) << s.client->seen();
  s.client->close_now();
  EXPECT_TRUE(s.diagnostics->read_to_end());
  EXPECT_EQ(sockgate_tests::wait_status(s.started.pid), 0);
  EXPECT_EQ(s.diagnostics->seen(), "");
}

TEST(Telnetdc, InitScriptGetsSockgatesPath) {
  testsupport::ScratchDir scripts;
  scripts.write("init.sh", "echo \"S$((2+3)) $1 T=$TERM\"\n");
  session s({scripts / "init.sh", "/some/sockgate"});
  ASSERT_TRUE(s.client->expect(question));
  s.client->send("\xff\xfc\x18");  // WONT TERMINAL-TYPE
  ASSERT_TRUE(s.client->expect("S5 /some/sockgate T=dumb\r\n")) << s.client->seen();
  EXPECT_TRUE(s.client->read_to_end());  // the script's end is the session's
  EXPECT_EQ(sockgate_tests::wait_status(s.started.pid), 0);
}

TEST(Telnetdc, FailuresAreReported) {
  {
    session s({}, {{"SHELL", "/no/such/shell"}});
    ASSERT_TRUE(s.client->expect(question));
    s.client->send(answer("ansi"));
    EXPECT_TRUE(s.client->read_to_end());
    EXPECT_NE(s.client->seen().find("telnetdc: cannot run /no/such/shell: No such file or directory\r\n"),
              std::string::npos)
        << s.client->seen();
    EXPECT_EQ(sockgate_tests::wait_status(s.started.pid), 1);
  }
  struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"99"}, "telnetdc: 99: not a socket descriptor\n"},
      {{"1x"}, "telnetdc: 1x: not a socket descriptor\n"},
      {{"0"}, "telnetdc: 0: not a socket descriptor\n"},
      {{}, "telnetdc: usage: telnetdc SOCKET [INIT-SCRIPT [SOCKGATE]]\n"},
  };
  for (const auto& c : cases) {
    testsupport::RunOptions o;
    o.args = c.args;
    testsupport::RunResult r = testsupport::run(testsupport::program_path("telnetdc"), o);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.message);
  }
}

}  // namespace
