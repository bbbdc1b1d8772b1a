// A stand-in for telnetdc that tests can read: it plays the session's side of the
// opening, sends the text of STANDIN_OUTPUT, then takes what the client sends up to
// and including a "~", and writes to the file STANDIN_RECORD: its arguments, the
// SOCKGATE.LOGIN it inherited, the client's answer to the opening (in hex) and the
// bytes it was sent (in hex), one item a line.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

bool receive(int fd, std::string& into, std::size_t want) {
  char buf[256];
  while (into.size() < want) {
    ssize_t n = recv(fd, buf, std::min(sizeof buf, want - into.size()), 0);
    if (n <= 0) return false;
    into.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int fd = std::atoi(argv[1]);
  std::string record;
  for (int i = 0; i < argc; ++i) record += std::string("arg ") + argv[i] + "\n";
  const char* login = std::getenv("SOCKGATE.LOGIN");
  record += std::string("login ") + (login ? login : "(unset)") + "\n";

  static const char question[] = "\xff\xfd\x18\xff\xfa\x18\x01\xff\xf0";
  send(fd, question, sizeof question - 1, 0);
  std::string answer;
  receive(fd, answer, 10);
  record += "answer " + hex(answer) + "\n";
  static const char offers[] = "\xff\xfb\x01\xff\xfb\x03\xff\xf1\xff\xf1";
  send(fd, offers, sizeof offers - 1, 0);
  const char* output = std::getenv("STANDIN_OUTPUT");
  if (output) send(fd, output, std::string(output).size(), 0);

  std::string input;
  char c;
  while (recv(fd, &c, 1, 0) == 1) {
    input.push_back(c);
    if (c == '~') break;
  }
  record += "input " + hex(input) + "\n";
  if (const char* path = std::getenv("STANDIN_RECORD")) {
    if (std::FILE* f = std::fopen(path, "w")) {
      std::fputs(record.c_str(), f);
      std::fclose(f);
    }
  }
  return 0;
}
