// A program that links libsegshare.so and runs its calls on command, one line in, one
// line out, so that tests can drive several real processes sharing segments.
//
//   get KEY SIZE FLAGS        shmget
//   at ID [ro]                shmat; prints the address in hex or the error number
//   atnear ID                 shmat asking for an address of its own
//   dt ADDRESS                shmdt (ADDRESS "@" or "@+N": the last attach, N bytes on)
//   write ADDRESS TEXT        stores TEXT at ADDRESS; read ADDRESS LENGTH prints it
//   ctl ID COMMAND [null]     shmctl; a status record is printed as
//                             "rc key mode seq segsz cpid lpid nattch", an info
//                             record as "rc max min ids per-process total"
//   forkread ID LENGTH        a child made by fork attaches, reads LENGTH bytes at the
//                             start, detaches and exits; prints what it read
//   die                       ends at once by SIGKILL, without unloading
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "os2tools/segshare/segshare.h"

namespace {

std::uint32_t le(const unsigned char* r, int at, int width) {
  std::uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | r[at + i];
  return v;
}

long number(const std::string& s) { return std::strtol(s.c_str(), nullptr, 0); }

// The address last attached; "@" names it in commands, "@+N" a place N bytes after it.
std::uintptr_t last_attached = 0;

void* address(const std::string& s) {
  if (!s.empty() && s[0] == '@')
    return reinterpret_cast<void*>(
        last_attached + static_cast<std::uintptr_t>(std::strtol(s.c_str() + 1, nullptr, 0)));
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(std::strtoull(s.c_str(), nullptr, 0)));
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string op, a, b, c;
    in >> op >> a >> b >> c;
    std::string reply;
    if (op == "get") {
      reply = std::to_string(shmget(static_cast<int>(number(a)), static_cast<int>(number(b)),
                                    static_cast<int>(number(c))));
    } else if (op == "at") {
      void* p = shmat(static_cast<int>(number(a)), nullptr, b == "ro" ? SEGSHARE_SHM_RDONLY : 0);
      auto v = reinterpret_cast<std::intptr_t>(p);
      char buf[32];
      if (v < 0 && v > -4096) {
        std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(v));
      } else {
        std::snprintf(buf, sizeof buf, "%#lx", static_cast<unsigned long>(v));
        last_attached = static_cast<std::uintptr_t>(v);
      }
      reply = buf;
    } else if (op == "atnear") {
      reply = std::to_string(reinterpret_cast<std::intptr_t>(
          shmat(static_cast<int>(number(a)), reinterpret_cast<void*>(0x10000), 0)));
    } else if (op == "dt") {
      reply = std::to_string(shmdt(address(a)));
    } else if (op == "write") {
      std::string text;
      std::istringstream rest(line);
      rest >> op >> a;
      std::getline(rest >> std::ws, text);
      std::memcpy(address(a), text.data(), text.size());
      reply = "ok";
    } else if (op == "read") {
      reply.assign(static_cast<const char*>(address(a)), static_cast<std::size_t>(number(b)));
    } else if (op == "ctl") {
      // Room beyond the 56 bytes of a status record: a sanitizer's wrapper of the
      // call may assume the C library's larger record.
      unsigned char r[256] = {};
      int cmd = static_cast<int>(number(b));
      int rc = shmctl(static_cast<int>(number(a)), cmd, c == "null" ? nullptr : r);
      std::ostringstream out;
      out << rc;
      if (rc >= 0 && c != "null" && (cmd == SEGSHARE_IPC_STAT || cmd == SEGSHARE_SHM_STAT)) {
        out << " " << static_cast<std::int32_t>(le(r, 0, 4)) << " " << std::oct << "0"
            << le(r, 20, 4) << std::dec << " " << le(r, 24, 2) << " " << le(r, 28, 4) << " "
            << (le(r, 44, 2) == static_cast<std::uint16_t>(getpid()) ? "me" : "other") << " "
            << (le(r, 46, 2) == 0                                      ? "0"
                : le(r, 46, 2) == static_cast<std::uint16_t>(getpid()) ? "me"
                                                                       : "other")
            << " " << le(r, 48, 2);
      } else if (rc >= 0 && c != "null" && cmd == SEGSHARE_IPC_INFO) {
        out << std::hex << " " << le(r, 0, 4) << " " << le(r, 4, 4) << " " << le(r, 8, 4) << " "
            << le(r, 12, 4) << " " << le(r, 16, 4);
      }
      reply = out.str();
    } else if (op == "forkread") {
      int fds[2];
      if (pipe(fds) != 0) return 1;
      std::cout.flush();
      pid_t child = fork();
      if (child == 0) {
        close(fds[0]);
        void* p = shmat(static_cast<int>(number(a)), nullptr, 0);
        if (reinterpret_cast<std::intptr_t>(p) > 0) {
          ssize_t ignored = write(fds[1], p, static_cast<std::size_t>(number(b)));
          (void)ignored;
          shmdt(p);
        }
        std::exit(0);
      }
      close(fds[1]);
      char buf[256];
      ssize_t n = read(fds[0], buf, sizeof buf);
      close(fds[0]);
      waitpid(child, nullptr, 0);
      reply.assign(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    } else if (op == "pid") {
      reply = std::to_string(getpid());
    } else if (op == "die") {
      kill(getpid(), SIGKILL);
    } else {
      reply = "?";
    }
    std::cout << reply << std::endl;
  }
  return 0;
}
