// sockgate as a user runs it: with a stand-in session that records what it was
// given, with the real telnetdc under a pseudo-terminal, and as a command interpreter.
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/sockgate/interactive.h"
#include "tests/support/harness.h"

namespace {

using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::ScratchDir;

std::string real_path(const std::string& p) { return std::filesystem::canonical(p).string(); }

// A scratch directory with an ETC directory and a private runtime directory, and the
// options that point sockgate at them, with the stand-in session first on PATH.
struct gate_fixture {
  ScratchDir dir;
  RunOptions options;
  gate_fixture() {
    dir.mkdir("etc");
    dir.mkdir("run");
    chmod((dir / "run").c_str(), 0700);
    options.env_set = {{"ETC", dir / "etc"},
                       {"XDG_RUNTIME_DIR", dir / "run"},
                       {"PATH", std::string(SOCKGATE_STANDIN_DIR) + ":/usr/bin:/bin"},
                       {"STANDIN_RECORD", dir / "record"}};
    options.env_unset = {"SOCKGATE.LOGIN", "COMSPEC"};
  }
  void config(const std::string& text) { dir.write("etc/sockgate_config", text); }
  RunResult run() { return testsupport::run(testsupport::program_path("sockgate"), options); }
};

// The numbers of descriptors vary; messages are compared with N in their place.
std::string numbers_as_n(std::string s) {
  const std::string word = "telnetdc ";
  for (std::size_t at = s.find(word); at != std::string::npos; at = s.find(word, at + 1)) {
    std::size_t digits = at + word.size(), end = digits;
    while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
    if (end > digits) s.replace(digits, end - digits, "N");
  }
  return s;
}

TEST(Sockgate, LoginMarkerEndsAtOnceInBothModes) {
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"/c", "echo ran"}}) {
    gate_fixture g;
    g.options.env_set["SOCKGATE.LOGIN"] = "";
    g.options.env_set["ETC"] = g.dir / "missing";
    g.options.args = args;
    RunResult r = g.run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

TEST(Sockgate, RelaysThroughTheSessionWithTranslation) {
  gate_fixture g;
  g.config("# tables\ntranslate-from abc\ntranslate-to xyz\n");
  g.options.env_set["STANDIN_OUTPUT"] = "abc \x1b[?7h def";
  g.options.stdin_data = "x\ny~";
  RunResult r = g.run();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "xyz \x1b[?7l def");
  std::vector<std::string> record = testsupport::lines(g.dir.read("record"));
  ASSERT_EQ(record.size(), 5u) << g.dir.read("record");
  EXPECT_EQ(record[0], "arg telnetdc");
  EXPECT_EQ(record[1].find_first_not_of("0123456789", 4), std::string::npos) << record[1];
  EXPECT_GT(record[1].size(), 4u);
  EXPECT_EQ(record[2], "login 1");
  EXPECT_EQ(record[3], "answer fffa1800616e7369fff0");  // IAC SB TERMINAL-TYPE IS "ansi" IAC SE
  EXPECT_EQ(record[4], "input 610d627e");               // "a\rb~": translated, line feed as return
  // The socket's name was made in a private directory and is gone again.
  struct stat st;
  ASSERT_EQ(stat((g.dir / "run/socket").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::is_empty(g.dir / "run/socket"));
}

TEST(Sockgate, FailedWriteOfTheSessionsOutputIsReported) {
  gate_fixture g;
  g.options.env_set["STANDIN_OUTPUT"] = "abc";
  g.options.args = {"-c", "exec \"$0\" > /dev/full", testsupport::program_path("sockgate")};
  g.config("");
  RunResult r = testsupport::run("/bin/sh", g.options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "sockgate: write error: No space left on device\n");
}

TEST(Sockgate, ConfigurationErrorsStopBeforeTheSession) {
  struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"init-script x\nBogus value\n", "line 2: unknown keyword `Bogus'\n"},
      {"translate-to \"open\n", "line 1: no closing quote in string\n"},
  };
  for (const auto& c : cases) {
    gate_fixture g;
    g.config(c.text);
    RunResult r = g.run();
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "File " + (g.dir / "etc/sockgate_config") + " " + c.message);
    EXPECT_FALSE(g.dir.exists("record"));
  }
}

TEST(Sockgate, StartFailureNamesTheArgumentList) {
  const std::string self = real_path(testsupport::program_path("sockgate"));
  struct {
    const char* config;  // nullptr: no file
    bool not_executable;
    std::string message;
  } cases[] = {
      {nullptr, false, "Error running `telnetdc N' (No such file or directory)\n"},
      {"init-script \"\"\n", false, "Error running `telnetdc N \"\" " + self + "' (No such file or directory)\n"},
      {"init-script go.cmd\n", true, "Error running `telnetdc N go.cmd " + self + "' (Permission denied)\n"},
  };
  for (const auto& c : cases) {
    gate_fixture g;
    if (c.config) g.config(c.config);
    g.dir.mkdir("bin");
    if (c.not_executable) g.dir.write("bin/telnetdc", "#!/bin/sh\n", 0644);
    g.options.env_set["PATH"] = g.dir / "bin";
    RunResult r = g.run();
    EXPECT_EQ(r.status, 255);
    std::string warning =
        c.config ? "" : "WARNING: cannot read configuration file " + (g.dir / "etc/sockgate_config") + "\n";
    EXPECT_EQ(numbers_as_n(r.err), warning + c.message);
  }
}

TEST(Sockgate, TerminalSessionThroughTelnetdc) {
  gate_fixture g;
  g.dir.write("init.sh",
              "echo \"R$((1+1))#$1 T=$TERM\"\n"
              "PS1='P> '; export PS1; exec /bin/sh -i\n");
  g.config("init-script " + (g.dir / "init.sh") + "\ntranslate-from \"#\"\ntranslate-to \"%\"\n");
  std::vector<std::string> env = sockgate_tests::environment(
      {{"ETC", g.dir / "etc"},
       {"XDG_RUNTIME_DIR", g.dir / "run"},
       {"PATH", testsupport::program_path("") + ":/usr/bin:/bin"},
       {"SHELL", "/bin/sh"},
       {"HOME", g.dir.path()}},
      {"SOCKGATE.LOGIN", "ENV"});
  sockgate_tests::started s = sockgate_tests::start_in_pty(testsupport::program_path("sockgate"), {}, env);
  sockgate_tests::conversation term(s.fd);
  // The session's "#" reaches the user as "%"; TERM is the type sockgate gave.
  ASSERT_TRUE(term.expect("R2%" + real_path(testsupport::program_path("sockgate")) + " T=ansi")) << term.seen();
  ASSERT_TRUE(term.expect("P> ")) << term.seen();
  // A typed "%" goes to the session as "#", which makes the rest a comment there.
  term.send("echo M$((40+2)) %x\r");
  ASSERT_TRUE(term.expect("M42\r")) << term.seen();
  ASSERT_TRUE(term.expect("P> ")) << term.seen();
  // Keys are not echoed by sockgate's own terminal: only the session's echo is seen.
  const std::string& seen = term.seen();
  std::size_t first = seen.find("M$((40+2))");
  EXPECT_EQ(seen.find("M$((40+2))", first + 1), std::string::npos) << seen;
  // Ctrl-C is a key for the session: it ends the command running there, not sockgate.
  term.send("sh -c 'echo S$((1+1)); exec sleep 300'\r");
  ASSERT_TRUE(term.expect("S2\r")) << term.seen();
  term.send("\x03");
  ASSERT_TRUE(term.expect("P> ")) << term.seen();
  term.send("exit\r");
  term.read_to_end();
  EXPECT_EQ(sockgate_tests::wait_status(s.pid), 0);
  struct termios t;
  ASSERT_EQ(tcgetattr(term.fd(), &t), 0);
  EXPECT_TRUE((t.c_lflag & (ECHO | ICANON)) == (ECHO | ICANON));  // the terminal is as it was
}

TEST(Sockgate, CommandInterpreterMode) {
  struct {
    const char* comspec;  // nullptr: unset; "cmd": a stand-in interpreter of that name
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {nullptr, {"/c", "echo", "a", "b;", "exit", "3"}, "a b\n"},
      {"cmd", {"/c", "x y", ""}, "[/c]\n[x y]\n[]\n"},
      {"/no/such/interpreter", {"/c", "echo ran"}, ""},
      {nullptr, {"/c"}, ""},
  };
  for (const auto& c : cases) {
    gate_fixture g;
    g.dir.write("cmd", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done\nexit 5\n", 0755);
    if (c.comspec) g.options.env_set["COMSPEC"] = std::string(c.comspec) == "cmd" ? g.dir / "cmd" : c.comspec;
    g.options.args = c.args;
    RunResult r = g.run();
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Sockgate, TerminationEndsTheInterpretersWholeTree) {
  // Grandchildren of every kind: one below a further shell, one in a session of its
  // own, one orphaned at once. All of them hold the output pipe.
  std::string command = "sh -c 'sleep 300 & wait' & setsid sleep 300 & (sleep 300 &) ; sleep 300 & echo ready; wait";
  std::vector<std::string> env = sockgate_tests::environment({}, {"SOCKGATE.LOGIN", "COMSPEC"});
  sockgate_tests::started s =
      sockgate_tests::start_with_pipe(testsupport::program_path("sockgate"), {"/c", command}, env);
  sockgate_tests::conversation out(s.fd);
  ASSERT_TRUE(out.expect("ready\n"));
  kill(s.pid, SIGTERM);
  EXPECT_EQ(sockgate_tests::wait_status(s.pid), 128 + SIGTERM);
  // The pipe ends only once no process of the tree holds it.
  EXPECT_TRUE(out.read_to_end());
}

}  // namespace
