#include "pkgtools/package.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <rpm/header.h>
#include <rpm/rpmio.h>

#include <memory>
#include <vector>

#include "pkgtools/lead.h"
#include "platform/process.h"

namespace pkgtools {

namespace {

// The payload is copied in blocks of this size: few calls for a large payload, yet a
// block small enough to stay in the processor's cache between its read and its
// write. The bytes written are the same whatever the size.
constexpr std::size_t copy_block = 128 * 1024;

struct fd_closer {
  void operator()(FD_t fd) const { Fclose(fd); }
};
using handle = std::unique_ptr<std::remove_pointer_t<FD_t>, fd_closer>;

struct header_freer {
  void operator()(Header h) const { headerFree(h); }
};
using header_handle = std::unique_ptr<std::remove_pointer_t<Header>, header_freer>;

read_function reader_of(FD_t fd) {
  return [fd](void* buffer, std::size_t size) -> long {
    ssize_t n = Fread(buffer, 1, size, fd);
    if (n < 0 || Ferror(fd)) {
      if (errno == 0) errno = EIO;
      return -1;
    }
    return static_cast<long>(n);
  };
}

// Writes all of the bytes; false with errno set when the output refuses them.
bool write_all(FD_t fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    errno = 0;
    ssize_t n = Fwrite(p, 1, size, fd);
    if (n <= 0 || Ferror(fd)) {
      if (errno == 0) errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Opens a handle: on failure `message` gets the prefix and the system's error text.
handle open_handle(const char* name, const char* mode, const char* prefix, std::string& message) {
  errno = 0;
  FD_t fd = Fopen(name, mode);
  if (fd == nullptr || Ferror(fd)) {
    message = std::string(prefix) + ": " + Fstrerror(fd);
    if (fd) Fclose(fd);
    return nullptr;
  }
  return handle(fd);
}

}  // namespace

// The RPM library's header reader does not free the header bytes it read when it then
// refuses them (librpm 4.18): a damaged package leaks them until the program ends.
// The leak checker of a sanitizer build is told so, as it is not ours to mend. The
// library has no frame pointers, so a quick stack of that allocation ends in its
// allocator (rmalloc); the headers and handles themselves come from its calloc, whose
// leaks are still reported.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:headerRead\nleak:rmalloc\n";
}

int cut_section(section which, const char* program, const char* input, const char* output,
                std::string& message) {
  message.clear();
  const bool from_stdin = input == nullptr || strcmp(input, "-") == 0;
  const char* input_name = from_stdin ? "-" : input;
  const std::string shown = std::string(program) + ": " + (from_stdin ? "standard input" : input);

  // The mode strings are the ones these programs have always used; the "b" makes
  // no difference here, where no stream translates line ends. (pkgmeta once also set
  // a switch of the library before opening; this RPM library has no such switch.)
  const char* input_mode = "rb.ufdio";
  if (which == section::lead || (which == section::payload && from_stdin)) input_mode = "r.ufdio";
  const char* output_mode = which == section::header ? "wb.ufdio" : "w.ufdio";
  const char* prefix = which == section::lead ? input_name : "input";

  handle in = open_handle(input_name, input_mode, prefix, message);
  if (!in) return 1;
  read_function read = reader_of(in.get());

  package_lead lead;
  std::string problem = read_lead(read, lead);
  if (!problem.empty()) {
    message = shown + ": " + problem;
    return 1;
  }

  auto open_output = [&]() {
    handle out = open_handle(output, output_mode, (std::string(program) + ": standard output").c_str(),
                             message);
    return out;
  };
  auto write_failed = [&]() {
    message = std::string(program) + ": write error: " + strerror(errno);
    return 1;
  };

  if (which == section::lead) {
    handle out = open_output();
    if (!out) return 1;
    if (!write_all(out.get(), lead.bytes, lead_size)) return write_failed();
    if (Fclose(out.release()) != 0) return write_failed();
    return 0;
  }

  problem = skip_signature(read, lead.signature_type());
  if (!problem.empty()) {
    message = shown + ": " + problem;
    return 1;
  }
  // Packages of major version 2 and before store the header without its magic.
  int magic = lead.major_version() > 2 ? HEADER_MAGIC_YES : HEADER_MAGIC_NO;
  header_handle header(headerRead(in.get(), magic));
  if (!header) {
    message = shown + ": damaged package: the header is incomplete or unreadable";
    return 1;
  }

  handle out = open_output();
  if (!out) return 1;
  if (which == section::header) {
    errno = 0;
    if (headerWrite(out.get(), header.get(), HEADER_MAGIC_YES) != 0) {
      if (errno == 0) errno = EIO;
      return write_failed();
    }
  } else {
    std::vector<char> buffer(copy_block);
    for (;;) {
      errno = 0;
      long n = read(buffer.data(), buffer.size());
      if (n < 0) {
        message = shown + ": read error: " + strerror(errno);
        return 1;
      }
      if (n == 0) break;
      if (!write_all(out.get(), buffer.data(), static_cast<std::size_t>(n))) return write_failed();
    }
  }
  errno = 0;
  if (Fclose(out.release()) != 0) {
    if (errno == 0) errno = EIO;
    return write_failed();
  }
  return 0;
}

int run_filter(section which, int argc, char** argv) {
  const char* program = argc > 0 && argv[0] ? argv[0] : "pkgtool";
  if (const char* slash = strrchr(program, '/')) program = slash + 1;
  // A reader that goes away is a failed write, reported like any other.
  platform::set_signal_ignored(SIGPIPE);
  // Standard input and output are binary already: nothing translates line ends here.
  std::string message;
  int status = cut_section(which, program, argc > 1 ? argv[1] : nullptr, "-", message);
  if (status != 0) fprintf(stderr, "%s\n", message.c_str());
  return status;
}

}  // namespace pkgtools
