#include "make/jobserver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "make/switches.h"
#include "platform/files.h"
#include "platform/io.h"
#include "platform/jobsupport.h"
#include "platform/pipes.h"

namespace mk {

namespace {

// Tokens of a job server made for -j without a number: a pipe holds them at once.
constexpr unsigned unlimited_tokens = 4095;
constexpr char token_byte = '+';

bool in_use = false;
bool paused = false;
bool created_here = false;
unsigned tokens_created = 0;
bool tokens_may_be_lost = false;
// The descriptors named in MAKEFLAGS (pipe form) or our own ends of the FIFO.
int named_read = -1, named_write = -1;
// Our private non-blocking read side.
int token_read = -1;
// Woken by the child-termination handler while we wait for a token: the signal may
// reach any thread of ours, so the wait cannot count on being interrupted by it.
int wake_read = -1, wake_write = -1;
std::string word;
// The bytes of the tokens held, given back as they came.
std::vector<char> held;

// The last "--jobserver-auth=" word of a MAKEFLAGS text, without its name.
std::string auth_in(const char* makeflags) {
  std::string found;
  if (!makeflags) return found;
  static const std::string_view name = "--jobserver-auth=";
  std::string_view text(makeflags);
  std::size_t at = 0;
  while ((at = text.find(name, at)) != std::string_view::npos) {
    if (at == 0 || text[at - 1] == ' ' || text[at - 1] == '\t') {
      std::size_t start = at + name.size();
      std::size_t end = text.find_first_of(" \t", start);
      found = std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
    }
    at += name.size();
  }
  return found;
}

// Opens the job server that `auth` names; false when it cannot be used here.
bool adopt(const std::string& auth) {
  if (auth.compare(0, 5, "fifo:") == 0) {
    std::string path = auth.substr(5);
    if (path.empty()) return false;
    int r = platform::open_fifo(path.c_str(), false);
    if (r < 0) return false;
    int w = platform::open_fifo(path.c_str(), true);
    if (w < 0) {
      platform::close_descriptor(r);
      return false;
    }
    named_read = r;
    named_write = w;
    token_read = r;
    word = "--jobserver-auth=" + auth;
    return true;
  }
  char* end = nullptr;
  long r = std::strtol(auth.c_str(), &end, 10);
  if (end == auth.c_str() || *end != ',') return false;
  const char* second = end + 1;
  long w = std::strtol(second, &end, 10);
  if (end == second || *end != '\0' || r < 0 || w < 0 || r > 65535 || w > 65535) return false;
  // A command that was not recursive finds the word but not the descriptors (they are
  // closed, or numbers of other files): only the two ends of one pipe count.
  if (!platform::ends_of_one_pipe(static_cast<int>(r), static_cast<int>(w))) return false;
  int own = platform::reopen_for_nonblocking_read(static_cast<int>(r));
  if (own < 0) return false;
  named_read = static_cast<int>(r);
  named_write = static_cast<int>(w);
  token_read = own;
  // Our own non-recursive commands do not inherit them either.
  platform::set_inheritable(named_read, false);
  platform::set_inheritable(named_write, false);
  word = "--jobserver-auth=" + auth;
  return true;
}

bool create(unsigned tokens) {
  int fds[2];
  if (platform::make_token_pipe(fds) != 0) return false;
  int own = platform::reopen_for_nonblocking_read(fds[0]);
  if (own < 0) {
    platform::close_descriptor(fds[0]);
    platform::close_descriptor(fds[1]);
    return false;
  }
  std::string bytes(tokens, token_byte);
  if (platform::write_all(fds[1], bytes.data(), tokens) != 0) {
    platform::close_descriptor(own);
    platform::close_descriptor(fds[0]);
    platform::close_descriptor(fds[1]);
    return false;
  }
  named_read = fds[0];
  named_write = fds[1];
  token_read = own;
  created_here = true;
  tokens_created = tokens;
  word = "--jobserver-auth=" + std::to_string(fds[0]) + "," + std::to_string(fds[1]);
  return true;
}

void give_back_one() {
  char byte = held.back();
  held.pop_back();
  platform::write_all(named_write, &byte, 1);
}

// Every make gives its tokens back on the way out, however it ends normally; the
// fatal-signal path gives them back as it collects the children.
void give_back_all() {
  while (!held.empty()) give_back_one();
}

// With none of our children running, no make below us holds a token: whatever is
// missing from the pipe was lost with a make that died, and is put back.
void refill() {
  char byte;
  while (platform::read_byte_now(token_read, &byte) == 1) {
  }
  std::string bytes(tokens_created, token_byte);
  platform::write_all(named_write, bytes.data(), tokens_created);
  tokens_may_be_lost = false;
}

// The wake-up pipe, non-blocking at both ends (a full pipe already wakes the wait).
bool make_wake_pipe() {
  int fds[2];
  if (platform::make_token_pipe(fds) != 0) return false;
  int r = platform::reopen_for_nonblocking_read(fds[0]);
  platform::close_descriptor(fds[0]);
  if (r < 0 || platform::set_nonblocking(fds[1]) != 0) {
    if (r >= 0) platform::close_descriptor(r);
    platform::close_descriptor(fds[1]);
    return false;
  }
  wake_read = r;
  wake_write = fds[1];
  return true;
}

}  // namespace

void jobserver_setup() {
  if (!make_wake_pipe()) return;  // without it no wait could be ended: no job server
  std::string auth = auth_in(std::getenv("MAKEFLAGS"));
  if (!auth.empty()) {
    if (adopt(auth)) {
      in_use = true;
      if (debug) {
        std::printf("Sharing the job slots of the parent make (%s).\n", word.c_str());
        std::fflush(stdout);
      }
      std::atexit(give_back_all);
      return;
    }
    if (debug) {
      std::printf(
          "Cannot use the job server of MAKEFLAGS (--jobserver-auth=%s); "
          "this make keeps its own -j.\n",
          auth.c_str());
      std::fflush(stdout);
    }
  }
  if (job_slots == 1) return;
  unsigned tokens = job_slots == 0 ? unlimited_tokens : job_slots - 1;
  if (create(tokens)) {
    in_use = true;
    std::atexit(give_back_all);
  }
}

bool jobserver_active() { return in_use && !paused; }

void jobserver_pause(bool p) { paused = p; }

const std::string& jobserver_word() { return word; }

bool jobserver_take() {
  char byte;
  if (platform::read_byte_now(token_read, &byte) != 1) return false;
  held.push_back(byte);
  return true;
}

void jobserver_wait() {
  platform::wait_readable(token_read, wake_read);
  platform::drain(wake_read);
}

void jobserver_note_child_signal() {
  if (in_use) {
    char byte = 0;
    platform::write_all(wake_write, &byte, 1);
  }
}

void jobserver_settle(unsigned jobs) {
  if (!in_use) return;
  unsigned needed = jobs > 0 ? jobs - 1 : 0;
  while (held.size() > needed) give_back_one();
  if (jobs == 0 && created_here && tokens_may_be_lost) refill();
}

unsigned jobserver_tokens_held() { return static_cast<unsigned>(held.size()); }

void jobserver_inherit(bool on) {
  if (!in_use || named_read == token_read) return;  // a FIFO is opened by name
  platform::set_inheritable(named_read, on);
  platform::set_inheritable(named_write, on);
}

void jobserver_note_lost_tokens() { tokens_may_be_lost = true; }

void jobserver_before_exec() {
  // The new instance makes a job server of its own when it was ours; a parent's
  // stays open for it.
  give_back_all();
  if (in_use && !created_here) jobserver_inherit(true);
}

}  // namespace mk
