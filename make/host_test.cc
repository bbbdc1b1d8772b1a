// The update engine and job control run against a made-up machine: a file system of
// names and times in memory and a command runner that starts nothing (a `touch` command
// gives its files a new time, `fail N` ends with status N). What the engine decides,
// starts and reports is checked without disk or processes.
#include "make/host.h"

#include <cerrno>
#include <deque>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "make/diagnostics.h"
#include "make/filetable.h"
#include "make/jobs.h"
#include "make/scripts.h"
#include "make/switches.h"
#include "make/update.h"
#include "make/vars.h"

namespace mk {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

class made_up_machine : public host {
 public:
  std::map<std::string, platform::file_time> files;  // names without a directory part
  std::vector<std::string> started;                   // each command's words, joined

  platform::file_time modification_time(const char* path) override {
    auto it = files.find(path);
    return it == files.end() ? time_missing : it->second;
  }
  bool file_identity_of(const char* path, platform::file_identity* identity) override {
    if (!is_here(path)) return false;
    *identity = platform::file_identity{1, 1};
    return true;
  }
  platform::directory_stream* open_directory(const char* path) override {
    if (!is_here(path)) return nullptr;
    return reinterpret_cast<platform::directory_stream*>(new cursor{files.begin()});
  }
  bool read_directory(platform::directory_stream* stream, const char** name,
                      std::uint64_t* inode) override {
    auto* c = reinterpret_cast<cursor*>(stream);
    if (c->at == files.end()) return false;
    *name = c->at->first.c_str();
    *inode = 1;
    ++c->at;
    return true;
  }
  void close_directory(platform::directory_stream* stream) override {
    delete reinterpret_cast<cursor*>(stream);
  }

  // A command comes as its own words or as one line for the shell ("sh -c LINE").
  pid_t start_command(char** argv, char** /*envp*/, int, int) override {
    std::vector<std::string> words;
    if (argv[1] && std::string(argv[1]) == "-c") {
      std::istringstream line(argv[2]);
      for (std::string w; line >> w;) words.push_back(w);
    } else {
      for (char** a = argv; *a; ++a) words.push_back(*a);
    }
    std::string joined;
    for (const std::string& w : words) joined += (joined.empty() ? "" : " ") + w;
    started.push_back(joined);
    int status = 0;
    if (words[0] == "touch") {
      for (std::size_t i = 1; i < words.size(); ++i) files[words[i]] = ++clock_;
    } else if (words[0] == "fail") {
      status = std::stoi(words.at(1));
    }
    pid_t pid = next_pid_++;
    ended_.push_back({pid, status});
    dead_children = dead_children + 1;  // as the child's signal would
    return pid;
  }
  pid_t peek_ended_child(bool /*block*/) override {
    if (ended_.empty()) {
      errno = ECHILD;
      return -1;
    }
    return ended_.front().pid;
  }
  pid_t wait_for_child(pid_t pid, bool, platform::child_status* status) override {
    if (ended_.empty() || ended_.front().pid != pid) return -1;
    *status = platform::child_status{};
    status->pid = pid;
    status->exit_code = ended_.front().exit_code;
    ended_.pop_front();
    return pid;
  }

 private:
  struct cursor {
    std::map<std::string, platform::file_time>::iterator at;
  };
  struct ended {
    pid_t pid;
    int exit_code;
  };
  static bool is_here(const char* path) {
    return path[0] == '\0' || std::string(path) == "." || std::string(path) == "./";
  }
  platform::file_time clock_ = 1000;
  pid_t next_pid_ = 4000;
  std::deque<ended> ended_;
};

class MadeUpMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    program_name = "make";
    variable_define("SHELL", "/bin/sh", origin_default, false);
    install_host(&machine);
  }
  void TearDown() override { install_host(nullptr); }

  int run(file_record* goal) {
    dep_record* goals = new_dep("", goal);
    int status = update_goals(goals, false);
    free_dep_chain(goals);
    return status;
  }

  // The graph of the cases below: a.o and c.o older than their sources, b.o newer.
  file_record* objects_and_program(const char* a_command) {
    machine.files = {{"a.c", 20}, {"a.o", 10}, {"b.c", 5},   {"b.o", 30},
                     {"c.c", 40}, {"c.o", 35}, {"prog", 50}};
    rule("a.o", {"a.c"}, a_command);
    rule("b.o", {"b.c"}, "touch b.o");
    rule("c.o", {"c.c"}, "touch c.o");
    return rule("prog", {"a.o", "b.o", "c.o"}, "touch prog");
  }

  file_record* rule(const std::string& name, std::vector<std::string> deps, const std::string& line) {
    file_record* f = file_enter(name);
    f->is_target = true;
    dep_record** tail = &f->dependencies;
    for (const std::string& d : deps) {
      *tail = new_dep("", file_enter(d));
      tail = &(*tail)->next;
    }
    auto* cs = new command_script;
    cs->has_file_name = true;
    cs->file_name = "Makefile";
    cs->line_number = 1;
    cs->text = "\t" + line;
    f->commands = cs;
    return f;
  }

  made_up_machine machine;
};

TEST_F(MadeUpMachine, RemakesWhatIsOlderThanItsSources) {
  file_record* prog = objects_and_program("touch a.o");
  CaptureStdout();
  CaptureStderr();
  EXPECT_EQ(run(prog), 0);
  EXPECT_EQ(GetCapturedStdout(), "touch a.o\ntouch c.o\ntouch prog\n");
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(machine.started, (std::vector<std::string>{"touch a.o", "touch c.o", "touch prog"}));
  // The record's time is the one the command left.
  EXPECT_EQ(prog->last_modified, machine.files["prog"]);
}

TEST_F(MadeUpMachine, UnderKeepGoingAFailureLeavesTheOtherObjectsToBeMade) {
  keep_going = 1;
  file_record* prog = objects_and_program("fail 3");
  CaptureStdout();
  CaptureStderr();
  EXPECT_EQ(run(prog), 2);
  EXPECT_EQ(GetCapturedStdout(), "fail 3\ntouch c.o\n");
  EXPECT_EQ(GetCapturedStderr(),
            "make: *** [a.o] Error 3\nmake: Target `prog' not remade because of errors.\n");
  EXPECT_EQ(machine.started, (std::vector<std::string>{"fail 3", "touch c.o"}));
}

TEST_F(MadeUpMachine, AFailureEndsTheRun) {
  file_record* prog = objects_and_program("fail 3");
  // make exits once the failed command is collected: nothing after it starts.
  EXPECT_EXIT(run(prog), testing::ExitedWithCode(2), "^make: \\*\\*\\* \\[a\\.o\\] Error 3\n$");
}

TEST_F(MadeUpMachine, UpToDateGoalRunsNothing) {
  machine.files = {{"a.c", 5}, {"a.o", 10}};
  file_record* obj = rule("a.o", {"a.c"}, "touch a.o");
  CaptureStdout();
  EXPECT_EQ(run(obj), -1);
  EXPECT_EQ(GetCapturedStdout(), "make: `a.o' is up to date.\n");
  EXPECT_TRUE(machine.started.empty());
}

}  // namespace
}  // namespace mk
