// The least a relay over sockgate's kind of socket pair does, for the benchmark to
// measure sockgate against: the same pair and session start, the same opening, then
// standard input to the socket on one thread and the socket to standard output on the
// other, in large blocks, with no byte work at all.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/session.h"
#include "platform/sockets.h"
#include "platform/threads.h"

namespace {

constexpr std::size_t block = 1 << 16;
int own = -1;

void to_socket() {
  platform::block_all_signals_in_thread();
  std::vector<char> buf(block);
  for (;;) {
    ssize_t n = read(0, buf.data(), buf.size());
    if (n <= 0) return;
    for (ssize_t done = 0; done < n;) {
      ssize_t sent = platform::socket_send(own, buf.data() + done, static_cast<std::size_t>(n - done));
      if (sent <= 0) return;
      done += sent;
    }
  }
}

}  // namespace

int main() {
  int child = -1;
  std::string name = "minrelay." + std::to_string(getpid());
  if (platform::open_socket_pair(name.c_str(), &own, &child) != 0) {
    std::perror("socket pair");
    return 1;
  }
  std::string fd_text = std::to_string(child);
  char prog[] = "telnetdc";
  char* argv[] = {prog, fd_text.data(), nullptr};
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (platform::start_session("telnetdc", argv, platform::process_environment(), null_fd, null_fd, null_fd) < 0) {
    std::perror("telnetdc");
    return 1;
  }
  close(null_fd);
  platform::close_socket(child);
  char discard[12];
  platform::socket_receive(own, discard, 12);
  static const char terminal_type[] = "\xff\xfa\x18\x00" "ansi\xff\xf0";
  platform::socket_send(own, terminal_type, 10);
  platform::socket_receive(own, discard, 10);

  std::thread(to_socket).detach();
  std::vector<char> buf(block);
  for (;;) {
    ssize_t n = platform::socket_receive(own, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t put = write(1, buf.data() + done, static_cast<std::size_t>(n - done));
      if (put <= 0) return 1;
      done += put;
    }
  }
  return 0;
}
