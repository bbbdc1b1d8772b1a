// A session for the benchmark: it plays telnetdc's opening on the socket it is given
// (telnetdc SOCKET ...), then sends back every byte it receives until BENCH_BYTES of
// them have gone back, and ends.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sockets.h"

namespace {

bool send_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t sent = platform::socket_send(fd, p, n);
    if (sent <= 0) return false;
    p += sent;
    n -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int fd = std::atoi(argv[1]);
  const char* total_text = std::getenv("BENCH_BYTES");
  unsigned long long left = total_text ? std::strtoull(total_text, nullptr, 10) : 0;
  static const char question[] = "\xff\xfd\x18\xff\xfa\x18\x01\xff\xf0";
  static const char offers[] = "\xff\xfb\x01\xff\xfb\x03\xff\xf1\xff\xf1";
  send_all(fd, question, sizeof question - 1);
  char answer[10];
  std::size_t got = 0;
  while (got < sizeof answer) {
    ssize_t n = platform::socket_receive(fd, answer + got, sizeof answer - got);
    if (n <= 0) return 1;
    got += static_cast<std::size_t>(n);
  }
  send_all(fd, offers, sizeof offers - 1);
  std::vector<char> buf(1 << 16);
  while (left > 0) {
    ssize_t n = platform::socket_receive(fd, buf.data(), buf.size());
    if (n <= 0) return 1;
    if (!send_all(fd, buf.data(), static_cast<std::size_t>(n))) return 1;
    left -= std::min<unsigned long long>(left, static_cast<unsigned long long>(n));
  }
  return 0;
}
