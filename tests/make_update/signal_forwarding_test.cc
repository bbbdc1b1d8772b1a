// A fatal signal sent to make while jobs write their targets: make passes it on to
// every job and to what the jobs started, waits for them, deletes what they left
// half-made and ends by the signal; nothing keeps running, and the next run builds
// the same files as a clean build would.
#include <fcntl.h>
#include <pty.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/jobsupport.h"
#include "platform/process.h"
#include "tests/make_update/support.h"
#include "tests/support/harness.h"

using maketest::finish;
using maketest::Running;
using maketest::start_make;
using maketest::wait_for_file;
using testsupport::ScratchDir;

namespace {

// A pipe whose write end every process that make starts inherits: once make has
// ended, the read end sees its end only when no job and no process a job started is
// left.
struct Witness {
  int fds[2] = {-1, -1};
  Witness() {
    EXPECT_EQ(pipe(fds), 0);
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  }
  ~Witness() {
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  // After make ended: true when every process holding the write end has ended too.
  // (The wait is bounded only so that a fault cannot hang the suite.)
  bool all_ended() {
    close(fds[1]);
    fds[1] = -1;
    pollfd p = {fds[0], POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) return false;
    char c;
    return read(fds[0], &c, 1) == 0;
  }
};

int signal_status(const platform::child_status& st) {
  return st.signal ? st.signal : -st.exit_code;
}

const char* signal_name(int sig) {
  return sig == SIGHUP ? "HUP" : sig == SIGINT ? "INT" : sig == SIGQUIT ? "QUIT" : "TERM";
}

// Four targets, each written in two steps with a pause between them; the second kind
// of recipe leaves the writing to a grandchild of make.
std::string writers_makefile(bool grandchild) {
  std::string recipe =
      "printf 'begin\\n' > $@; touch $@.started; sleep $(PAUSE); printf 'end\\n' >> $@";
  if (grandchild) recipe = "sh -c \"" + recipe + "\"; true";
  return "PAUSE = 30\nall: w1 w2 w3 w4\nw1 w2 w3 w4:\n\t@" + recipe + "\n";
}

TEST(MakeSignalForwarding, EveryJobAndWhatItStartedEndsBeforeItsTargetIsDeleted) {
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
    for (bool to_group : {false, true}) {
      for (const char* jobs : {"-j1", "-j8"}) {
        for (bool grandchild : {false, true}) {
          std::string what = std::string(signal_name(sig)) + (to_group ? " to the group " : " to make ") +
                             jobs + (grandchild ? " grandchild" : " child");
          ScratchDir dir;
          dir.write("Makefile", writers_makefile(grandchild));
          Witness witness;
          Running r = start_make(dir, {jobs});
          ASSERT_GT(r.pid, 0);
          std::vector<std::string> started = {"w1"};
          if (std::string(jobs) == "-j8") started = {"w1", "w2", "w3", "w4"};
          for (const std::string& t : started)
            ASSERT_TRUE(wait_for_file(dir / (t + ".started"), r)) << what << dir.read("make.err");
          platform::send_signal(to_group ? -r.pid : r.pid, sig);
          platform::child_status st = finish(r);
          EXPECT_EQ(signal_status(st), sig == SIGQUIT ? -1 : sig) << what;
          EXPECT_TRUE(witness.all_ended()) << what;
          std::string err = dir.read("make.err");
          for (std::string t : {"w1", "w2", "w3", "w4"})
            EXPECT_FALSE(dir.exists(t)) << what << " " << t << "\n" << err;
          for (const std::string& t : started)
            EXPECT_NE(err.find("*** Deleting file `" + t + "'"), std::string::npos) << what << err;

          testsupport::RunResult again = maketest::make(dir, {jobs, "PAUSE=0"});
          EXPECT_EQ(again.status, 0) << what << again.err;
          for (std::string t : {"w1", "w2", "w3", "w4"})
            EXPECT_EQ(dir.read(t), "begin\nend\n") << what << " " << t;
        }
      }
    }
  }
}

// A job that starts a process while it is being signalled (here the job catches the
// signal, starts a writer that takes it by default again, and ends): the writer was not there when the job's tree was
// listed, comes to make when the job ends, and gets the signal before the target is
// deleted, so it can never write the target again afterwards.
TEST(MakeSignalForwarding, ProcessStartedWhileTheJobEndsGetsTheSignalToo) {
  if (access("/usr/bin/perl", X_OK) != 0) GTEST_SKIP() << "perl is needed for the job";
  ScratchDir dir;
  dir.write("Makefile",
            "out:\n"
            "\t@exec perl -MPOSIX -e '$$SIG{TERM} = sub { $$SIG{TERM} = \"DEFAULT\"; if (!fork) { "
            "sigprocmask(SIG_UNBLOCK, POSIX::SigSet->new(SIGTERM)); sleep 5; "
            "open my $$f, \">>\", \"$@\"; print $$f \"late\\n\"; exit 0 } exit 0 }; "
            "open my $$f, \">\", \"$@\"; print $$f \"begin\\n\"; close $$f; "
            "open my $$s, \">\", \"started\"; close $$s; sleep 30'\n");
  Witness witness;
  Running r = start_make(dir, {});
  ASSERT_GT(r.pid, 0);
  ASSERT_TRUE(wait_for_file(dir / "started", r)) << dir.read("make.err");
  platform::send_signal(r.pid, SIGTERM);
  platform::child_status st = finish(r);
  EXPECT_EQ(st.signal, SIGTERM);
  EXPECT_TRUE(witness.all_ended());
  EXPECT_FALSE(dir.exists("out")) << dir.read("out");
  EXPECT_NE(dir.read("make.err").find("*** Deleting file `out'"), std::string::npos) << dir.read("make.err");
}

// Two hundred small targets built eight at a time, signalled at random moments with a
// random fatal signal, sent to make alone or to its group; after each, nothing of the
// build runs on and a plain re-run gives exactly the files of a clean build.
TEST(MakeSignalForwarding, SignalStormLeavesNoCorruptTargetAndNoRunningChild) {
  const int targets = 200;
  std::string makefile = "all:";
  for (int i = 0; i < targets; ++i) makefile += " t" + std::to_string(i);
  makefile += "\nt%:\n\t@printf 'begin %s\\n' $@ > $@; echo $@ >> progress; "
              "sh -c 'printf \"middle\\n\" >> $@'; printf 'end %s\\n' $@ >> $@\n";
  std::random_device device;
  unsigned seed = device();
  std::mt19937 random(seed);
  const int signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

  ScratchDir dir;
  dir.write("Makefile", makefile);
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < targets; ++i) {
      std::string t = dir / ("t" + std::to_string(i));
      unlink(t.c_str());
    }
    dir.write("progress", "");
    int sig = signals[random() % 4];
    bool to_group = random() % 2 == 0;
    std::size_t moment = 1 + random() % (targets * 3 / 4);
    std::string what = "seed " + std::to_string(seed) + " round " + std::to_string(round) + " " +
                       signal_name(sig) + (to_group ? " to the group" : " to make") + " after " +
                       std::to_string(moment);

    Witness witness;
    Running r = start_make(dir, {"-j8"});
    ASSERT_GT(r.pid, 0);
    // The moment: once that many targets have been started.
    while (testsupport::lines(dir.read("progress")).size() < moment) {
      platform::child_status st;
      if (platform::wait_for_child(r.pid, false, &st) == r.pid) {
        r.pid = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (r.pid > 0) {
      platform::send_signal(to_group ? -r.pid : r.pid, sig);
      finish(r);
    }
    EXPECT_TRUE(witness.all_ended()) << what;

    testsupport::RunResult again = maketest::make(dir, {"-j8"});
    ASSERT_EQ(again.status, 0) << what << again.err;
    for (int i = 0; i < targets; ++i) {
      std::string t = "t" + std::to_string(i);
      ASSERT_EQ(dir.read(t), "begin " + t + "\nmiddle\nend " + t + "\n") << what;
    }
  }
}

// Each process gets the signal once: Ctrl-C at the terminal has already reached every
// job in make's foreground group, so make does not pass it on again; a kill() of make
// alone reaches the jobs through make. The job's grandchild counts what it receives,
// and ends a second after the first one (a second copy would come at once).
TEST(MakeSignalForwarding, CtrlCAtTheTerminalReachesEveryProcessOnce) {
  if (access("/usr/bin/perl", X_OK) != 0) GTEST_SKIP() << "perl is needed to count the signals";
  for (bool from_terminal : {true, false}) {
    ScratchDir dir;
    dir.write("Makefile",
              "out:\n"
              "\t@printf 'begin\\n' > $@; perl -e '$$SIG{INT} = sub { open my $$f, \">>\", \"count\"; "
              "print $$f \"int\\n\"; close $$f; $$got = 1 }; open my $$s, \">\", \"started\"; "
              "close $$s; sleep 1 until $$got; sleep 1; exit 1'; true\n");
    Witness witness;
    std::string command = "cd '" + dir.path() + "' && exec '" + testsupport::program_path("make") +
                          "' -j2 > make.out 2> make.err";
    int master = -1;
    for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) platform::set_signal_default(sig);
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    Running r{pid};
    ASSERT_TRUE(wait_for_file(dir / "started", r)) << dir.read("make.err");
    if (from_terminal)
      ASSERT_EQ(write(master, "\x03", 1), 1);
    else
      platform::send_signal(pid, SIGINT);
    platform::child_status st = finish(r);
    EXPECT_EQ(st.signal, SIGINT) << from_terminal;
    EXPECT_TRUE(witness.all_ended()) << from_terminal;
    close(master);
    EXPECT_EQ(dir.read("count"), "int\n") << from_terminal;
    EXPECT_FALSE(dir.exists("out")) << from_terminal;
  }
}

}  // namespace
