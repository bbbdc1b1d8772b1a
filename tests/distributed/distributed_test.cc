// Builds through distcc: two real distccd daemons on 127.0.0.1 (at free ports, open
// only to 127.0.0.1, logging into the build tree) compile the examples and a generated
// 100-file C project that our make drives with CC="distcc cc"; the daemons' logs show
// that the objects came from them, and the programs run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::ScratchDir;

std::string find_on_path(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

int free_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

bool accepts(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class Distributed : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::vector<int> ports;
  std::vector<std::string> logs, pid_files;

  void SetUp() override {
    distcc = find_on_path("distcc");
    std::string distccd = find_on_path("distccd");
    if (distcc.empty() || distccd.empty())
      GTEST_SKIP() << "distcc is not installed (Debian package distcc): the builds through "
                      "distccd daemons are not tried";
    dir.mkdir("logs");
    dir.mkdir("distcc-state");
    std::vector<std::string> user;
    if (geteuid() == 0) {
      // As the super-user the daemon changes to an unprivileged user, who must be able to
      // write its log.
      for (const char* name : {"distccd", "distcc", "nobody"}) {
        if (const passwd* pw = getpwnam(name)) {
          ASSERT_EQ(chown((dir / "logs").c_str(), pw->pw_uid, pw->pw_gid), 0);
          user = {"--user", name};
          break;
        }
      }
    }
    for (int i = 0; i < 2; ++i) {
      int port = free_port();
      ASSERT_GT(port, 0);
      std::string log = dir / ("logs/distccd" + std::to_string(i) + ".log");
      std::string pid = dir / ("logs/distccd" + std::to_string(i) + ".pid");
      RunOptions o;
      o.args = {"--daemon",
                "--allow",
                "127.0.0.1",
                "--listen",
                "127.0.0.1",
                "--port",
                std::to_string(port),
                "--jobs",
                "4",
                "--log-level",
                "info",
                "--log-file",
                log,
                "--pid-file",
                pid};
      o.args.insert(o.args.end(), user.begin(), user.end());
      RunResult r = testsupport::run(distccd, o);
      ASSERT_EQ(r.status, 0) << r.err;
      ports.push_back(port);
      logs.push_back(log);
      pid_files.push_back(pid);
    }
    // Ready when each listens and has written its process identifier.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (std::size_t i = 0; i < ports.size(); ++i) {
      while (!(accepts(ports[i]) && !testsupport::read_file(pid_files[i]).empty()) &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ASSERT_TRUE(accepts(ports[i])) << "distccd on port " << ports[i] << " did not start";
    }
  }

  void TearDown() override {
    for (const std::string& file : pid_files) {
      pid_t pid = static_cast<pid_t>(std::atol(testsupport::read_file(file).c_str()));
      if (pid <= 1) continue;
      kill(pid, SIGTERM);
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  RunResult build(const std::string& where, std::vector<std::string> args) {
    std::string hosts;
    for (int port : ports) hosts += "127.0.0.1:" + std::to_string(port) + "/4 ";
    args.push_back("CC=distcc cc");
    RunOptions o;
    o.args = std::move(args);
    o.cwd = where;
    o.timeout_seconds = 300;
    // Every compile must go to a daemon: no quiet fallback to this machine.
    o.env_set = {
        {"DISTCC_HOSTS", hosts}, {"DISTCC_FALLBACK", "0"}, {"DISTCC_DIR", dir / "distcc-state"}};
    o.env_unset = {"MAKEFLAGS", "MFLAGS", "MAKELEVEL", "CC", "CFLAGS"};
    return testsupport::run(testsupport::program_path("make"), o);
  }

  std::string all_logs() {
    std::string text;
    for (const std::string& log : logs) text += testsupport::read_file(log);
    return text;
  }

  std::string distcc;
};

TEST_F(Distributed, BuildsTheExamples) {
  fs::copy(testsupport::source_path("examples"), dir / "examples", fs::copy_options::recursive);
  // One job at a time: the examples put two members into one archive, which two
  // parallel ar runs would race for.
  RunResult r = build(dir / "examples", {});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string text = all_logs();
  EXPECT_EQ(count(text, "COMPILE_OK exit:0"), 3u) << text;
  for (const char* name : {"hello", "greet", "farewell"}) {
    std::string line = std::string("compile from ") + name + ".c to " + name + ".o";
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  RunResult run = testsupport::run(dir / "examples/hello");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(run.out.empty());
}

TEST_F(Distributed, BuildsAHundredFileProject) {
  std::string main_c = "#include <stdio.h>\n";
  std::string objects;
  for (int i = 0; i < 100; ++i) {
    std::string n = std::to_string(i);
    dir.write("project/f" + n + ".c", "int f" + n + "(void) { return " + n + "; }\n");
    main_c += "int f" + n + "(void);\n";
    objects += " f" + n + ".o";
  }
  main_c += "int main(void) {\n  int sum = 0;\n";
  for (int i = 0; i < 100; ++i) main_c += "  sum += f" + std::to_string(i) + "();\n";
  main_c += "  printf(\"%d\\n\", sum);\n  return 0;\n}\n";
  dir.write("project/main.c", main_c);
  dir.write("project/Makefile", "prog: main.o" + objects + "\n\t$(CC) -o $@ $^\n");
  RunResult r = build(dir / "project", {"-j16"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string text = all_logs();
  EXPECT_EQ(count(text, "COMPILE_OK exit:0"), 101u) << text;
  for (int i = 0; i < 100; ++i) {
    std::string n = std::to_string(i);
    std::string object = "compile from f" + n + ".c to f" + n + ".o";
    EXPECT_NE(text.find(object), std::string::npos) << object;
  }
  RunResult run = testsupport::run(dir / "project/prog");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "4950\n");
}

}  // namespace
