// telnetdc: the terminal session at the far end of sockgate's socket.
//
//   telnetdc SOCKET [INIT-SCRIPT [SOCKGATE]]
//
// SOCKET is an inherited socket descriptor, as decimal text. telnetdc asks the client
// for its terminal type, then runs the user's shell ($SHELL, else /bin/sh) as a login
// shell in a new pseudo-terminal with TERM set to the answer ("dumb" when none came),
// and relays between the terminal and the socket until either side ends. Given an
// init script, the shell runs that script file instead, with SOCKGATE (the path of the
// sockgate that started the session) as its first argument; an empty one is none.
// Once the socket is set up, failures are told to the client over it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os2tools/telnetdc/telnet.h"
#include "platform/files.h"
#include "platform/output.h"
#include "platform/process.h"
#include "platform/sockets.h"
#include "platform/system.h"
#include "platform/terminal.h"

namespace {

using namespace telnetdc;

constexpr std::size_t block_size = 65536;
// Input waiting for a side that does not read is held up to this much, then the other
// side is not read until it drains.
constexpr std::size_t max_pending = 1 << 20;

int client = -1;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "telnetdc: %s\n", message.c_str());
  std::exit(2);
}

// Tells the client, then ends.
[[noreturn]] void fail_to_client(const std::string& message) {
  std::string text = "telnetdc: " + message + "\r\n";
  platform::socket_send(client, text.data(), text.size());
  platform::close_socket(client);
  std::exit(1);
}

bool send_all(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = platform::socket_send(client, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads the client's answer to the terminal-type question; bytes it sends meanwhile
// are kept for the shell.
std::string ask_terminal_type(client_decoder& decoder, std::string& typed) {
  static const unsigned char question[] = {IAC, DO, TERMINAL_TYPE, IAC, SB, TERMINAL_TYPE, TT_SEND, IAC, SE};
  if (!send_all(std::string(reinterpret_cast<const char*>(question), sizeof question))) std::exit(0);
  unsigned char buf[512];
  while (!decoder.terminal_type() && !decoder.refused_terminal_type()) {
    ssize_t n = platform::socket_receive(client, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::exit(0);  // the client went away before the session began
    decoder.decode(buf, static_cast<std::size_t>(n), typed);
  }
  return terminal_name(decoder.terminal_type().value_or(""));
}

// Writes what it can of pending to fd; false when fd has failed.
bool flush(int fd, std::string& pending, bool socket) {
  while (!pending.empty()) {
    ssize_t n = socket ? platform::socket_send(fd, pending.data(), pending.size())
                       : write(fd, pending.data(), pending.size());
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (n <= 0) return false;
    pending.erase(0, static_cast<std::size_t>(n));
  }
  return true;
}

void set_blocking(int fd, bool block) {
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, block ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

// Relays until either side ends; what the session wrote last still goes to the client.
// shell_ended tells whether the shell has ended (and was waited for).
void relay(int master, pid_t shell, client_decoder& decoder, std::string to_terminal, bool& shell_ended) {
  set_blocking(master, false);
  set_blocking(client, false);
  std::string to_client;
  std::vector<unsigned char> buf(block_size);
  shell_ended = false;
  for (;;) {
    pollfd fds[2] = {{client, 0, 0}, {master, 0, 0}};
    if (to_terminal.size() < max_pending) fds[0].events |= POLLIN;
    if (!to_client.empty()) fds[0].events |= POLLOUT;
    if (to_client.size() < max_pending) fds[1].events |= POLLIN;
    if (!to_terminal.empty()) fds[1].events |= POLLOUT;
    // Once the shell has ended, a terminal that stays quiet (something it started in
    // the background still holds it) ends the session too.
    int ready = poll(fds, 2, shell_ended ? 200 : 1000);
    if (ready < 0 && errno != EINTR) break;
    if (!shell_ended) {
      platform::child_status status;
      shell_ended = platform::wait_for_child(shell, false, &status) == shell;
    }
    if (ready == 0 && shell_ended) break;
    if (ready <= 0) continue;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = platform::socket_receive(client, buf.data(), buf.size());
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;  // the client ended
      if (n > 0) decoder.decode(buf.data(), static_cast<std::size_t>(n), to_terminal);
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(master, buf.data(), buf.size());
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;  // EIO: the far side closed
      if (n > 0) escape_for_client(buf.data(), static_cast<std::size_t>(n), to_client);
    }
    if (!flush(client, to_client, true)) return;
    if (!flush(master, to_terminal, false)) break;
  }
  set_blocking(client, true);
  flush(client, to_client, true);
}

}  // namespace

int main(int argc, char** argv) {
  platform::check_standard_output_at_exit("telnetdc: ", 1);
  if (argc < 2 || argc > 4) fail("usage: telnetdc SOCKET [INIT-SCRIPT [SOCKGATE]]");
  char* end = nullptr;
  errno = 0;
  long fd = std::strtol(argv[1], &end, 10);
  if (errno || end == argv[1] || *end || fd < 0 || fd > 1 << 20 || !platform::is_socket(static_cast<int>(fd)))
    fail(std::string(argv[1]) + ": not a socket descriptor");
  client = static_cast<int>(fd);
  // Nothing the session starts keeps the socket open.
  platform::set_close_on_exec(client, true);
  signal(SIGPIPE, SIG_IGN);

  client_decoder decoder;
  std::string typed;
  std::string term = ask_terminal_type(decoder, typed);
  // The server's offers, in one block of the ten bytes the client takes as its opening.
  static const unsigned char offers[10] = {IAC, WILL, ECHO, IAC, WILL, SUPPRESS_GO_AHEAD, IAC, NOP, IAC, NOP};
  send_all(std::string(reinterpret_cast<const char*>(offers), sizeof offers));

  const char* shell_env = std::getenv("SHELL");
  std::string shell = shell_env && shell_env[0] == '/' ? shell_env : platform::default_interpreter;
  std::vector<std::string> args;
  if (argc >= 3 && argv[2][0]) {
    args = {shell, argv[2]};
    if (argc == 4) args.push_back(argv[3]);
  } else {
    std::size_t slash = shell.rfind('/');
    args = {"-" + shell.substr(slash + 1)};  // a login shell
  }
  setenv("TERM", term.c_str(), 1);
  std::vector<char*> v;
  for (std::string& a : args) v.push_back(a.data());
  v.push_back(nullptr);
  int master = -1;
  pid_t pid = platform::start_in_pseudo_terminal(shell.c_str(), v.data(), platform::process_environment(), 24, 80,
                                                 &master);
  if (pid < 0) fail_to_client("cannot run " + shell + ": " + platform::error_text(errno));

  bool shell_ended = false;
  relay(master, pid, decoder, typed, shell_ended);
  // The terminal's hangup ends what still runs on it.
  close(master);
  if (!shell_ended) {
    kill(-pid, SIGHUP);
    platform::child_status status;
    platform::wait_for_child(pid, false, &status);
  }
  platform::close_socket(client);
  return 0;
}
