// Talking to a running program: output is awaited by its text (a real handshake,
// never a pause), input is sent as it would be typed.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace sockgate_tests {

class conversation {
 public:
  explicit conversation(int fd) : fd_(fd) {}
  ~conversation();
  conversation(const conversation&) = delete;
  conversation& operator=(const conversation&) = delete;

  // Reads until `text` appears after what earlier expects matched; false when the
  // stream ends first (or nothing comes for a minute, which no passing run sees).
  bool expect(const std::string& text);
  // Reads until the stream ends; false when it did not (nothing came for a minute).
  bool read_to_end();
  void send(const std::string& bytes);
  // Everything read so far.
  const std::string& seen() const { return seen_; }
  int fd() const { return fd_; }
  void close_now();

 private:
  bool read_more();
  int fd_;
  std::string seen_;
  std::size_t matched_ = 0;
  bool ended_ = false;
};

struct started {
  pid_t pid = -1;
  int fd = -1;  // the pseudo-terminal's master, or the read end of the output pipe
};

// The environment of the test with changes.
std::vector<std::string> environment(const std::map<std::string, std::string>& set,
                                     const std::vector<std::string>& unset = {});

// Starts program with args under a new pseudo-terminal.
started start_in_pty(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env);
// Starts program with args, standard input from /dev/null and its standard output and
// error into one pipe.
started start_with_pipe(const std::string& program, const std::vector<std::string>& args,
                        const std::vector<std::string>& env, int keep_fd = -1);

// Waits for the child: its exit status, or 128 + the signal that ended it.
int wait_status(pid_t pid);

}  // namespace sockgate_tests
