#include "platform/io.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {

struct fault_state {
  io_faults faults;
  bool any = false;
  std::atomic<long long> written{0};
  std::atomic<bool> interrupted_last{false};
};

// No allocation: a library that links this layer in may be unloaded again, and its
// own copy of the state with it. Destroying the state at exit is a no-op.
fault_state& state() {
  static fault_state s;
  static const bool read_once = [] {
    if (const char* text = std::getenv("TOOLSET_IO_FAULTS")) {
      io_faults f;
      if (parse_io_faults(text, &f)) {
        s.faults = f;
        s.any = true;
      }
    }
    return true;
  }();
  (void)read_once;
  return s;
}

// Set up while the program loads, so that a signal handler that writes never meets
// the state half made.
[[maybe_unused]] const fault_state& loaded_state = state();

// Whether this call is the injected interruption (every other call is).
bool interrupt_now(fault_state& s) {
  if (!s.faults.interrupt) return false;
  return !s.interrupted_last.exchange(!s.interrupted_last.load());
}

ssize_t faulty_read(int fd, void* buffer, std::size_t n) {
  fault_state& s = state();
  if (!s.any || fd == 2) return ::read(fd, buffer, n);
  if (interrupt_now(s)) {
    errno = EINTR;
    return -1;
  }
  if (s.faults.short_transfers && n > 1) n = 1;
  return ::read(fd, buffer, n);
}

ssize_t faulty_write(int fd, const void* data, std::size_t n) {
  fault_state& s = state();
  if (!s.any || fd == 2) return ::write(fd, data, n);
  if (interrupt_now(s)) {
    errno = EINTR;
    return -1;
  }
  long long done = s.written.load();
  for (auto [limit, err] : {std::pair{s.faults.eio_after, EIO}, std::pair{s.faults.enospc_after, ENOSPC}}) {
    if (limit < 0) continue;
    if (done >= limit) {
      errno = err;
      return -1;
    }
    if (static_cast<long long>(n) > limit - done) n = static_cast<std::size_t>(limit - done);
  }
  if (s.faults.short_transfers && n > 1) n = 1;
  ssize_t w = ::write(fd, data, n);
  if (w > 0) s.written += w;
  return w;
}

}  // namespace

ssize_t read_some(int fd, void* buffer, std::size_t n) {
  ssize_t r;
  do {
    r = faulty_read(fd, buffer, n);
  } while (r < 0 && errno == EINTR);
  return r;
}

ssize_t read_full(int fd, void* buffer, std::size_t n) {
  auto* p = static_cast<char*>(buffer);
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = read_some(fd, p + got, n - got);
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

int write_all(int fd, const void* data, std::size_t n, std::size_t* written) {
  const char* const start = static_cast<const char*>(data);
  const char* p = start;
  int zero_writes = 0;
  int err = 0;
  while (n > 0) {
    const ssize_t w = faulty_write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (w == 0) {
      if (++zero_writes < 1000) continue;
      err = ENOSPC;
      break;
    }
    zero_writes = 0;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  if (written) *written = static_cast<std::size_t>(p - start);
  return err;
}

void set_io_faults(const io_faults& faults) {
  fault_state& s = state();
  s.faults = faults;
  s.any = faults.interrupt || faults.short_transfers || faults.eio_after >= 0 || faults.enospc_after >= 0;
  s.written = 0;
  s.interrupted_last = false;
}

bool parse_io_faults(const char* text, io_faults* faults) {
  io_faults f;
  std::string all(text);
  std::size_t at = 0;
  while (at <= all.size()) {
    std::size_t comma = all.find(',', at);
    if (comma == std::string::npos) comma = all.size();
    std::string item = all.substr(at, comma - at);
    at = comma + 1;
    if (item.empty()) continue;
    if (item == "interrupt") {
      f.interrupt = true;
      continue;
    }
    if (item == "short") {
      f.short_transfers = true;
      continue;
    }
    std::size_t sign = item.find('@');
    if (sign == std::string::npos || sign + 1 == item.size()) return false;
    char* end;
    long long count = std::strtoll(item.c_str() + sign + 1, &end, 10);
    if (*end || count < 0) return false;
    std::string kind = item.substr(0, sign);
    if (kind == "eio") f.eio_after = count;
    else if (kind == "enospc") f.enospc_after = count;
    else return false;
  }
  *faults = f;
  return true;
}

}  // namespace platform
