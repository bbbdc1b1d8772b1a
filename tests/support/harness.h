// Black-box test harness: runs built programs and collects what they did.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// How to run a program.
struct RunOptions {
  std::vector<std::string> args;               // argv[1..]
  std::optional<std::string> argv0;            // argv[0]; the program path when unset
  std::map<std::string, std::string> env_set;  // added to (or replacing in) the environment
  std::vector<std::string> env_unset;          // removed from the environment
  bool clean_env = false;                      // start from an empty environment, not ours
  std::string cwd;                             // working directory; ours when empty
  std::optional<std::string> stdin_data;       // standard input; /dev/null when unset
  int timeout_seconds = 60;                    // the child is killed after this long
};

// What a run did.
struct RunResult {
  int status = -1;        // exit status; 128 + signal number when killed by a signal
  int signal = 0;         // the signal that ended it, or 0
  bool timed_out = false;
  std::string out;        // standard output
  std::string err;        // standard error (empty under a pseudo-terminal: it is merged)
};

// Full path of a built program: build/bin/NAME.
std::string program_path(const std::string& name);
// Full path of a file in the source tree (fixtures).
std::string source_path(const std::string& relative);

RunResult run(const std::string& program, const RunOptions& options = {});
// Same, but the program's standard input, output and error are a pseudo-terminal;
// stdin_data is typed into the terminal, and all output comes back in `out`.
RunResult run_in_pty(const std::string& program, const RunOptions& options = {});

class ScratchDir;

// Runs build/bin/make in a scratch directory with the given arguments, extra
// environment, and none of the inherited variables that would change what make does
// (MAKEFLAGS, MFLAGS, MAKELEVEL, MAKEFILES, MAKEOVERRIDES, VPATH, the interpreter
// settings, the built-in rules' variables).
RunResult run_make(const ScratchDir& dir, std::vector<std::string> args = {},
                   std::map<std::string, std::string> env = {});
// The same with further options (input, timeout...); args and cwd are set here.
RunResult run_make(const ScratchDir& dir, std::vector<std::string> args, RunOptions options);

// A fresh directory inside the build tree, removed when the object dies
// (kept when TOOLSET_KEEP_SCRATCH is set, for looking at a failure).
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }
  // Writes a file (parents made as needed), with an optional mode.
  void write(const std::string& relative, const std::string& contents, int mode = 0644) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  void mkdir(const std::string& relative) const;
  // Sets a file's modification time to now + offset_seconds (negative: in the past).
  void touch(const std::string& relative, long offset_seconds = 0) const;

 private:
  std::string path_;
};

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string& path);
// Splits text into lines (without their newlines).
std::vector<std::string> lines(const std::string& text);

}  // namespace testsupport
