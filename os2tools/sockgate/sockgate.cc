// sockgate: connects its standard input and output to a terminal session that
// telnetdc runs over a local socket, translating bytes both ways as the configuration
// file says; "sockgate /c ARGS" instead runs the command interpreter with ARGS.
//
// Where COMSPEC is not set, the interpreter is /bin/sh. An interpreter that does not
// take "/c" (a Unix-style shell) is given "-c" and the words after "/c", joined with
// spaces, as its one command: the command line an OS/2 interpreter would have read.
// When the session ends, whatever it sent before ending is still written out.
// The session's standard handles are the console: the controlling terminal, or the
// null device without one. Neither the configuration path (from ETC) nor the argument
// list in the start-failure message has a length limit.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "os2tools/sockgate/config.h"
#include "os2tools/sockgate/relay.h"
#include "platform/files.h"
#include "platform/io.h"
#include "platform/nls.h"
#include "platform/output.h"
#include "platform/process.h"
#include "platform/session.h"
#include "platform/sockets.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "platform/threads.h"

namespace {

// Blocks from a pipe or file, and from the socket, are taken up to 64 KiB at a time:
// the relay's speed is set by the calls it makes per block.
constexpr std::size_t block_size = 65536;

// Set when the session has ended (by the signal handler); both relays look at it
// before each read.
std::atomic<bool> stop_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free);
sockgate::configuration config;
bool translate_inbound = false, translate_outbound = false;
int own_end = -1;

void child_ended(int) { stop_flag = true; }

// Puts the terminal back before a signal ends the program.
void end_on_signal(int sig) {
  platform::end_key_input();
  platform::raise_fatal_signal(sig);
}

bool send_all(int fd, const unsigned char* bytes, std::size_t n) {
  while (n > 0) {
    ssize_t sent = platform::socket_send(fd, bytes, n);
    if (sent <= 0) return false;
    bytes += sent;
    n -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Standard input to the socket: key by key from a terminal, else in blocks.
void inbound_relay(bool from_terminal) {
  platform::block_all_signals_in_thread();
  static unsigned char bytes[block_size];
  while (!stop_flag) {
    ssize_t n;
    if (from_terminal) {
      n = platform::read_key(0, bytes);
    } else {
      n = platform::read_some(0, bytes, block_size);
      if (n > 0) sockgate::line_feeds_to_returns(bytes, static_cast<std::size_t>(n));
    }
    if (n <= 0) break;
    if (translate_inbound) sockgate::translate(config.inbound, bytes, static_cast<std::size_t>(n));
    if (!send_all(own_end, bytes, static_cast<std::size_t>(n))) break;
  }
}

// The socket to standard output. Once the session has ended, what it sent before
// is still taken from the socket, without waiting for more.
void outbound_relay() {
  sockgate::wrap_filter filter;
  static unsigned char bytes[block_size];
  for (;;) {
    bool ended = stop_flag;
    ssize_t n = platform::socket_receive(own_end, bytes, block_size, !ended);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filter.apply(bytes, static_cast<std::size_t>(n));
    if (translate_outbound) sockgate::translate(config.outbound, bytes, static_cast<std::size_t>(n));
    if (int err = platform::write_all(1, bytes, static_cast<std::size_t>(n)))
      platform::write_error_exit("sockgate: ", err, 1);
  }
}

std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) {
    if (!out.empty()) out += ' ';
    out += a.empty() ? "\"\"" : a;
  }
  return out;
}

std::vector<char*> vector_of(std::vector<std::string>& args) {
  std::vector<char*> v;
  for (std::string& a : args) v.push_back(a.data());
  v.push_back(nullptr);
  return v;
}

[[noreturn]] void bridge_mode() {
  std::string name = "sockgate." + std::to_string(getpid());
  int child_end = -1;
  if (platform::open_socket_pair(name.c_str(), &own_end, &child_end) != 0) {
    std::fputs("Cannot open socket pipe!\n", stderr);
    std::exit(-1);
  }
  std::vector<std::string> args = {"telnetdc", std::to_string(child_end)};
  if (config.init_script) {
    args.push_back(*config.init_script);
    args.push_back(platform::running_program_path());
  }
  setenv("SOCKGATE.LOGIN", "1", 1);
  // The session's own handles are the console's. The handler is in place before the
  // start, so that a session ending at once is noticed too.
  platform::install_signal_handler(SIGCHLD, child_ended, /*restart_calls=*/false);
  int console_in = platform::open_console(O_RDONLY);
  int console_out = platform::open_console(O_WRONLY);
  std::vector<char*> argv = vector_of(args);
  pid_t pid = platform::start_session("telnetdc", argv.data(), platform::process_environment(),
                                      console_in, console_out, console_out);
  int start_error = errno;
  close(console_in);
  close(console_out);
  if (pid < 0) {
    std::fprintf(stderr, "Error running `%s' (%s)\n", joined(args).c_str(), platform::error_text(start_error));
    platform::close_socket(own_end);
    platform::close_socket(child_end);
    std::exit(-1);
  }
  // Only the session holds its end now: when it ends, the socket says so.
  platform::close_socket(child_end);

  // The opening: the session asks for the terminal type and is told "ansi".
  unsigned char discard[12];
  auto receive_discarding = [&](std::size_t n) {
    while (platform::socket_receive(own_end, discard, n) < 0 && errno == EINTR && !stop_flag) {
    }
  };
  receive_discarding(12);
  static const unsigned char terminal_type[10] = {0xFF, 0xFA, 0x18, 0x00, 'a', 'n', 's', 'i', 0xFF, 0xF0};
  send_all(own_end, terminal_type, sizeof terminal_type);
  receive_discarding(10);

  translate_inbound = !sockgate::is_identity(config.inbound);
  translate_outbound = !sockgate::is_identity(config.outbound);
  bool from_terminal = platform::is_terminal(0);
  if (from_terminal && platform::begin_key_input(0) == 0) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT})
      if (platform::install_signal_handler(sig, end_on_signal)) platform::set_signal_ignored(sig);  // stays ignored
  }
  std::thread(inbound_relay, from_terminal).detach();
  outbound_relay();
  platform::close_socket(own_end);
  std::exit(0);
}

[[noreturn]] void interpreter_mode(int argc, char** argv) {
  const char* comspec = std::getenv("COMSPEC");
  std::vector<std::string> args = {comspec ? comspec : platform::default_interpreter};
  if (platform::interpreter_takes_slash_c(args[0].c_str())) {
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  } else {
    std::string command;
    for (int i = 2; i < argc; ++i) command += (i > 2 ? " " : "") + std::string(argv[i]);
    args.push_back("-c");
    args.push_back(command);
  }
  // Descendants left without a parent come to us, so that SIGTERM reaches them too.
  // SIGTERM and SIGCHLD are taken as they come, in order, rather than by handlers: the
  // one that ends the tree runs as plain code, and none can slip in before the wait.
  platform::adopt_orphaned_descendants();
  platform::block_signal(SIGTERM, true);
  platform::set_signal_default(SIGCHLD);  // children are to be waited for, even if we were told to ignore them
  platform::block_signal(SIGCHLD, true);
  std::vector<char*> v = vector_of(args);
  pid_t pid = platform::start_program(platform::start_mode::no_wait, v[0], v.data(),
                                      platform::process_environment());
  while (pid > 0) {
    int sig = platform::wait_for_signal({SIGTERM, SIGCHLD});
    if (sig == SIGTERM) {
      // The interpreter and everything it started end first, then sockgate by the signal.
      platform::end_process_tree(getpid());
      platform::raise_fatal_signal(SIGTERM);
    }
    if (sig < 0) break;
    platform::child_status status;
    for (pid_t ended; (ended = platform::wait_for_child(-1, false, &status)) > 0;)
      if (ended == pid) pid = 0;
  }
  std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("SOCKGATE.LOGIN")) return 0;
  platform::check_standard_output_at_exit("sockgate: ", 1);
  if (argc > 1 && std::string(argv[1]) == "/c") interpreter_mode(argc, argv);
  sockgate::read_outcome outcome = sockgate::read_configuration(sockgate::configuration_path(), config);
  for (const std::string& m : outcome.messages) std::fputs(m.c_str(), stderr);
  if (outcome.failed) return -1;
  bridge_mode();
}
