// Black-box tests of libsegshare.so: its export set, the calls' results in one process,
// and several real processes that load the library and share segments, also when
// one of them dies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/harness.h"

using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::ScratchDir;

namespace {

int table_counter = 0;

// A table of its own for each test, so that tests (and other runs of the suite on the
// same machine) never share segments.
std::string fresh_table_name() {
  return "segshare-test-" + std::to_string(getpid()) + "-" + std::to_string(table_counter++);
}

// One client process, driven a line at a time; its standard error goes to a file.
class Client {
 public:
  Client(const std::string& table, const std::string& err_file) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err >= 0) dup2(err, 2);
      for (int fd = 3; fd < 256; ++fd) close(fd);
      setenv("SEGSHARE_NAME", table.c_str(), 1);
      execl(SEGSHARE_CLIENT, SEGSHARE_CLIENT, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    to_ = fdopen(to_child[1], "w");
    from_ = fdopen(from_child[0], "r");
  }
  ~Client() { finish(); }

  std::string call(const std::string& command) {
    send(command);
    return reply();
  }
  void send(const std::string& command) {
    if (!to_) return;
    std::fprintf(to_, "%s\n", command.c_str());
    std::fflush(to_);
  }
  std::string reply() {
    if (!from_) return "(no client)";
    char buf[512];
    if (!std::fgets(buf, sizeof buf, from_)) return "(ended)";
    std::string reply = buf;
    if (!reply.empty() && reply.back() == '\n') reply.pop_back();
    return reply;
  }
  // Kills the client at once, without unloading, and waits until it has ended.
  void die() {
    call("die");
    wait_for_end();
  }
  // Ends the client normally (the library unloads); returns its exit status.
  int finish() {
    if (to_) std::fclose(to_);
    to_ = nullptr;
    return wait_for_end();
  }

 private:
  int wait_for_end() {
    if (pid_ <= 0) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (from_) std::fclose(from_);
    from_ = nullptr;
    if (to_) std::fclose(to_);
    to_ = nullptr;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  pid_t pid_ = -1;
  std::FILE* to_ = nullptr;
  std::FILE* from_ = nullptr;
};

// Runs one client on a script; gives its replies and its trace.
RunResult run_script(const std::string& table, const std::string& script) {
  RunOptions o;
  o.env_set = {{"SEGSHARE_NAME", table}};
  o.stdin_data = script;
  return testsupport::run(SEGSHARE_CLIENT, o);
}

TEST(Segshare, ExportsExactlyTheListedCallsInOrdinalOrder) {
  std::ifstream list(SEGSHARE_EXPORT_LIST);
  std::vector<std::string> names;
  std::string line;
  while (std::getline(list, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int ordinal;
    std::string name;
    fields >> ordinal >> name;
    EXPECT_EQ(ordinal, static_cast<int>(names.size()) + 1);
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"shmctl", "shmget", "shmat", "shmdt"}));

  std::set<std::string> exported;
  FILE* p = popen(("nm -D --defined-only " + std::string(SEGSHARE_LIBRARY_PATH)).c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[512];
  while (fgets(buf, sizeof buf, p)) {
    std::istringstream fields(buf);
    std::string value, type, name;
    fields >> value >> type >> name;
    if (!name.empty()) exported.insert(name.substr(0, name.find('@')));
  }
  pclose(p);
  EXPECT_EQ(exported, std::set<std::string>(names.begin(), names.end()));
  EXPECT_NE(testsupport::read_file(SEGSHARE_LIBRARY_PATH).find("SEGSHARE (shared memory) library"),
            std::string::npos);
}

TEST(Segshare, CallResultsInOneProcess) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> steps;  // command, reply ("*": any)
  };
  const Case cases[] = {
      {"key 0 always makes a new segment", {{"get 0 100 0666", "0"}, {"get 0 100 0666", "1"}}},
      {"an existing key",
       {{"get 77 100 0x3b6", "0"},
        {"get 77 100 0x3b6", "0"},    // IPC_CREAT alone: the same segment
        {"get 77 100 0x7b6", "-17"},  // with IPC_EXCL
        {"get 77 101 0", "-22"},      // larger than the segment
        {"get 77 10 0", "0"},         // smaller
        {"get 78 10 0", "-2"}}},      // no such key
      {"sizes",
       {{"get 0 0x3FA000 0666", "0"},
        {"get 0 0x3FA001 0666", "-22"},
        {"get 0 0 0666", "-22"},
        {"get 0 -1 0666", "-22"}}},
      {"removal without attaches invalidates the identifier; the slot's next segment is one higher",
       {{"get 5 64 0x3b6", "0"},
        {"ctl 0 0", "0"},
        {"get 0 64 0666", "128"},
        {"at 0", "-43"},
        {"ctl 0 2", "-43"},
        {"ctl 128 2", "0 0 0666 1 64 me 0 0"}}},
      {"removal while attached keeps the segment until the last detach",
       {{"get 0 64 0666", "0"},
        {"at 0", "*"},
        {"ctl 0 0", "0"},
        {"ctl 0 2", "0 0 0666 0 64 me me 1"},
        {"dt @", "0"},
        {"ctl 0 2", "-22"}}},
      {"attach and detach",
       {{"get 0 64 0666", "0"},
        {"atnear 0", "-22"},
        {"at -1", "-22"},
        {"at 5", "-22"},
        {"at 0", "*"},
        {"write @ hello", "ok"},
        {"read @ 5", "hello"},
        {"ctl 0 2", "0 0 0666 0 64 me me 1"},
        {"dt @+65", "-1"},
        {"dt @+64", "0"},
        {"ctl 0 2", "0 0 0666 0 64 me me 0"},
        {"dt @", "0"}}},
      {"permissions",
       {{"get 9 64 0x300", "0"},  // IPC_CREAT | 0400
        {"at 0", "-13"},
        {"at 0 ro", "*"},
        {"get 9 64 0600", "-13"},
        {"get 9 64 0400", "0"},
        {"get 0 64 0200", "1"},
        {"ctl 1 2", "-13"},
        {"ctl 1 13", "-13"}}},
      {"control commands",
       {{"get 0 64 0666", "0"},
        {"get 0 64 0666", "1"},
        {"ctl 0 3", "1 3fa000 1 80 80 400000"},
        {"ctl 0 3 null", "-14"},
        {"ctl 1 13", "1 0 0666 0 64 me 0 0"},
        {"ctl 2 13", "-22"},
        {"ctl 0 13 null", "-14"},
        {"ctl 0 2 null", "-14"},
        {"ctl 0 1", "-22"},
        {"ctl 0 14", "-22"},
        {"ctl 0 -1", "-22"},
        {"ctl -1 2", "-22"},
        {"ctl 0 7", "-22"},
        {"ctl 3 2", "-22"}}},
  };
  for (const Case& c : cases) {
    std::string script;
    for (const auto& step : c.steps) script += step.first + "\n";
    RunResult r = run_script(fresh_table_name(), script);
    EXPECT_EQ(r.status, 0) << c.what;
    std::vector<std::string> replies = testsupport::lines(r.out);
    ASSERT_EQ(replies.size(), c.steps.size()) << c.what << "\n" << r.out;
    for (size_t i = 0; i < replies.size(); ++i) {
      if (c.steps[i].second == "*") {
        EXPECT_EQ(replies[i].rfind("0x", 0), 0u) << c.what << ": " << c.steps[i].first;
      } else {
        EXPECT_EQ(replies[i], c.steps[i].second) << c.what << ": " << c.steps[i].first;
      }
    }
  }
}

TEST(Segshare, TraceLines) {
  RunResult r = run_script(fresh_table_name(),
                           "get 3 64 0x3b6\nget 3 64 0\nat 0\ndt @\nctl 0 0\nget 0 8 0666\n");
  std::vector<std::string> replies = testsupport::lines(r.out);
  ASSERT_EQ(replies.size(), 6u) << r.out;
  EXPECT_EQ(replies[2].rfind("0x", 0), 0u);
  replies[2] = "address";
  EXPECT_EQ(replies, (std::vector<std::string>{"0", "0", "address", "0", "0", "128"}));
  EXPECT_EQ(r.err,
            "segshare_init()\n"
            "DosAllocSharedMem() successful\nnewseg() successful\n"
            "shmget() successful"
            "shmat() 1 ...\nshmat() 2 ...\nDosGetSharedMem() successful\n"
            "shmdt() successful\n"
            "DosFreeMem() successful\nkillseg() successful"
            "DosAllocSharedMem() successful\nnewseg() successful\n"
            "segshare_done()\n"
            "DosFreeMem() successful\nkillseg() successful");
}

TEST(Segshare, ProcessesShareSegmentsAtOneAddress) {
  ScratchDir d;
  const std::string table = fresh_table_name();
  Client a(table, d / "a.err");
  ASSERT_EQ(a.call("get 4242 4096 0x3b6"), "0");
  Client b(table, d / "b.err");
  std::string at_a = a.call("at 0");
  ASSERT_EQ(at_a.rfind("0x", 0), 0u) << at_a;
  EXPECT_EQ(a.call("write @ hello from a"), "ok");

  EXPECT_EQ(b.call("get 4242 0 0"), "0");
  EXPECT_EQ(b.call("at 0"), at_a);
  EXPECT_EQ(b.call("read @ 12"), "hello from a");
  EXPECT_EQ(b.call("write @+100 reply"), "ok");
  EXPECT_EQ(a.call("read @+100 5"), "reply");
  EXPECT_EQ(a.call("ctl 0 2"), "0 4242 01666 0 4096 me other 2");

  // A third process made after the segment sees the same thing.
  Client c(table, d / "c.err");
  EXPECT_EQ(c.call("at 0"), at_a);
  EXPECT_EQ(c.call("read @ 5"), "hello");
  EXPECT_EQ(c.call("ctl 0 2"), "0 4242 01666 0 4096 other me 3");

  // Concurrent creation of one key gives every process the same segment.
  std::vector<std::unique_ptr<Client>> many;
  for (int i = 0; i < 4; ++i)
    many.push_back(std::make_unique<Client>(table, d / ("m" + std::to_string(i))));
  for (auto& m : many) m->send("get 99 64 0x3b6");
  for (auto& m : many) EXPECT_EQ(m->reply(), "1");

  // The last process to unload removes everything.
  many.clear();
  EXPECT_EQ(c.finish(), 0);
  EXPECT_EQ(b.finish(), 0);
  EXPECT_EQ(a.finish(), 0);
  EXPECT_EQ(testsupport::read_file(d / "a.err").rfind("segshare_init()\n", 0), 0u);
  EXPECT_EQ(testsupport::read_file(d / "b.err").find("segshare_init()"), std::string::npos);
  EXPECT_NE(testsupport::read_file(d / "a.err").find("segshare_done()\n"), std::string::npos);
  RunResult after = run_script(table, "get 4242 0 0\n");
  EXPECT_EQ(after.out, "-2\n");
  EXPECT_EQ(after.err.rfind("segshare_init()\n", 0), 0u);
}

TEST(Segshare, AProcessThatDiesLeavesTheCountsRight) {
  ScratchDir d;
  const std::string table = fresh_table_name();
  Client a(table, d / "a.err");
  {
    Client b(table, d / "b.err");
    ASSERT_EQ(a.call("get 7 64 0x3b6"), "0");
    ASSERT_EQ(a.call("at 0").rfind("0x", 0), 0u);
    ASSERT_EQ(b.call("at 0").rfind("0x", 0), 0u);
    ASSERT_EQ(b.call("at 0").rfind("0x", 0), 0u);
    EXPECT_EQ(a.call("ctl 0 2"), "0 7 01666 0 64 me other 3");
    b.die();
  }
  EXPECT_EQ(a.call("ctl 0 2"), "0 7 01666 0 64 me other 1");
  EXPECT_EQ(a.call("ctl 0 13"), "0 7 01666 0 64 me other 1");

  // Removed while a process is attached, the segment goes when that process dies.
  {
    Client e(table, d / "e.err");
    ASSERT_EQ(e.call("at 0").rfind("0x", 0), 0u);
    EXPECT_EQ(a.call("dt @"), "0");
    EXPECT_EQ(a.call("ctl 0 0"), "0");
    EXPECT_EQ(a.call("ctl 0 2"), "0 7 01666 0 64 me other 1");
    e.die();
  }
  EXPECT_EQ(a.call("ctl 0 2"), "-22");
  EXPECT_EQ(a.call("get 7 64 0"), "-2");

  // When every process ends without unloading, the next one starts afresh.
  ASSERT_EQ(a.call("get 8 64 0x3b6"), "128");
  a.die();
  RunResult r = run_script(table, "get 8 64 0\nget 8 64 0x3b6\n");
  EXPECT_EQ(r.out, "-2\n128\n");
  EXPECT_EQ(r.err.rfind("segshare_init()\n", 0), 0u);
}

// A process that died inside the table's lock, halfway through making a segment: the
// table is neither locked for good nor short of that slot. The dead process is played
// by a child that sets the table's first byte (the lock) and marks slot 1 as being
// created (the slot states follow the lock byte and one flag byte), then ends.
TEST(Segshare, ADeadLockHolderLeavesNoHalfMadeSlot) {
  ScratchDir d;
  const std::string table = fresh_table_name();
  Client a(table, d / "a.err");
  ASSERT_EQ(a.call("get 0 64 0666"), "0");
  pid_t child = fork();
  if (child == 0) {
    int fd = shm_open(("/" + table).c_str(), O_RDWR, 0);
    if (fd < 0) _exit(1);
    void* mem = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mem == MAP_FAILED) _exit(1);
    auto* bytes = static_cast<volatile unsigned char*>(mem);
    bytes[0] = 1;
    bytes[2 + 1] = 1;
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  Client b(table, d / "b.err");
  EXPECT_EQ(b.call("get 0 64 0666"), "1");
  EXPECT_EQ(a.call("get 0 64 0666"), "2");
  EXPECT_EQ(a.call("ctl 1 2"), "0 0 0666 0 64 other 0 0");
}

// A child made by fork is a process of its own: its attach and its exit leave the
// parent's attaches as they were.
TEST(Segshare, ForkedChildrenKeepTheirOwnCounts) {
  RunResult r =
      run_script(fresh_table_name(),
                 "get 0 64 0666\nat 0\nwrite @ parent\nforkread 0 6\nctl 0 2\ndt @\nctl 0 2\n");
  std::vector<std::string> replies = testsupport::lines(r.out);
  ASSERT_EQ(replies.size(), 7u) << r.out << r.err;
  EXPECT_EQ(replies[3], "parent");
  EXPECT_EQ(replies[4], "0 0 0666 0 64 me other 1");
  EXPECT_EQ(replies[5], "0");
  EXPECT_EQ(replies[6], "0 0 0666 0 64 me other 0");
}

// A table that others could open (or that another user owns) is not used: the calls
// fail rather than share segments with them.
TEST(Segshare, ATableOpenToOthersIsRefused) {
  const std::string table = fresh_table_name();
  int fd = shm_open(("/" + table).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fchmod(fd, 0666), 0);
  close(fd);
  RunResult r = run_script(table, "get 0 64 0666\nget 5 64 0x3b6\nat 0\n");
  shm_unlink(("/" + table).c_str());
  EXPECT_EQ(r.out, "-12\n-12\n-12\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
