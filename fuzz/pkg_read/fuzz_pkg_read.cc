// Feeds arbitrary bytes, as a package file, to the three section cutters, writing
// their output to /dev/null.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pkgtools/package.h"

namespace {

// The package lives in one memory file, rewritten for every input.
int package_fd() {
  static const int fd = memfd_create("fuzzpkg", 0);
  if (fd < 0) abort();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fd = package_fd();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  std::string message;
  for (pkgtools::section which :
       {pkgtools::section::lead, pkgtools::section::header, pkgtools::section::payload}) {
    int status = pkgtools::cut_section(which, "fuzz", path.c_str(), "/dev/null", message);
    // A failure always says what went wrong.
    if (status != 0 && message.empty()) __builtin_trap();
  }
  return 0;
}
