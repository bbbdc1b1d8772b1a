// bytediff: compares two files byte by byte.
//
// By default the first difference is reported by byte and line number; -l lists every
// differing byte and -s only sets the exit status (0 identical, 1 different, 2 trouble).
// The program carries its own error reporter and allocator; its option scanner is the
// file-walking library's, linked in statically.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/args.h"
#include "platform/filemap.h"
#include "platform/files.h"
#include "platform/io.h"
#include "platform/output.h"
#include "platform/readahead.h"
#include "platform/threads.h"
#include "utils/bytediff/scan.h"

namespace {

constexpr const char* version = "2.6";
// Both files' preferred block size is taken as 65536, so that is also their least
// common multiple and the size of each read buffer.
constexpr size_t buffer_size = 65536;
// Room after the data for the sentinel byte and for reading whole words (the
// vector scans read up to 63 bytes past the sentinel).
constexpr size_t buffer_spare = 4 + 64;

const char* program_name = "bytediff";

enum class compare_mode { first_difference, all_differences, status_only };

compare_mode mode = compare_mode::first_difference;
bool print_chars = false;
std::uint64_t ignore_initial = 0;

struct input_file {
  const char* name = nullptr;
  int fd = -1;
  struct stat status {};
  unsigned char* buffer = nullptr;
  // Result of moving the position forward by the skip count: not tried yet, done, or
  // impossible (the descriptor cannot be positioned).
  enum { skip_untried, skip_done, skip_failed } skip_state = skip_untried;
};

input_file files[2];

[[noreturn]] void fatal(int errnum, const char* format, ...) __attribute__((format(printf, 2, 3)));

void fatal(int errnum, const char* format, ...) {
  std::fprintf(stderr, "%s: ", program_name);
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stderr, format, ap);
  va_end(ap);
  if (errnum) std::fprintf(stderr, ": %s", std::strerror(errnum));
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::exit(2);
}

// Page-aligned, which lets the system copy file data in fastest.
void* must_allocate(size_t n) {
  constexpr size_t page = 4096;
  void* p = std::aligned_alloc(page, (n + page - 1) / page * page);
  if (!p) fatal(0, "memory exhausted");
  return p;
}

void print_usage() {
  std::printf(
      "Usage: %s [options] from-file [to-file]\nOptions:\n\t[-clsv] [-i bytes] [--help] "
      "[--ignore-initial=bytes]\n\t[--print-chars] [--quiet] [--silent] [--verbose] [--version]\n",
      program_name);
}

[[noreturn]] void help_and_exit(int status) {
  std::printf("\nXIL bytediff, version %s\n\n", version);
  print_usage();
  std::fflush(stdout);
  std::exit(status);
}

[[noreturn]] void usage_error(const char* reason) {
  std::fprintf(stderr, "%s: %s\n", program_name, reason);
  help_and_exit(2);
}

// The character form of a byte: controls as ^X, DEL as ^?, everything else as itself.
void char_form(unsigned char c, char out[3]) {
  if (c < 32) {
    out[0] = '^';
    out[1] = static_cast<char>(c + 64);
    out[2] = '\0';
  } else if (c == 127) {
    out[0] = '^';
    out[1] = '?';
    out[2] = '\0';
  } else {
    out[0] = static_cast<char>(c);
    out[1] = '\0';
  }
}

void open_file(int i) {
  input_file& f = files[i];
  if (std::strcmp(f.name, "-") == 0) {
    f.fd = 0;
  } else {
    f.fd = platform::open_file(f.name, O_RDONLY);
    if (f.fd < 0) {
      if (mode == compare_mode::status_only) std::exit(2);
      fatal(errno, "%s", f.name);
    }
  }
  if (platform::descriptor_status(f.fd, &f.status) != 0) fatal(errno, "%s", f.name);
}

// Reads until the buffer is full or the file ends.
size_t read_block(input_file& f, size_t size) {
  ssize_t got = platform::read_full(f.fd, f.buffer, size);
  if (got < 0) fatal(errno, "%s", f.name);
  return static_cast<size_t>(got);
}

void skip_initial(input_file& f) {
  if (ignore_initial == 0) return;
  if (f.skip_state == input_file::skip_untried)
    f.skip_state = platform::seek_descriptor(f.fd, static_cast<std::int64_t>(ignore_initial), SEEK_CUR) < 0
                       ? input_file::skip_failed
                       : input_file::skip_done;
  if (f.skip_state == input_file::skip_done) return;
  std::uint64_t left = ignore_initial;
  while (left > 0) {
    size_t want = static_cast<size_t>(std::min<std::uint64_t>(left, buffer_size));
    ssize_t n = platform::read_some(f.fd, f.buffer, want);
    if (n < 0) fatal(errno, "%s", f.name);
    if (n == 0) break;
    left -= static_cast<std::uint64_t>(n);
  }
}

// Regular files are read ahead on threads of their own, so that copying the two
// files' bytes out of the system's cache overlaps each other and the comparison.
std::unique_ptr<platform::read_ahead> ahead[2];
bool holding_block[2] = {false, false};

// Two regular files are compared where they lie in the system's cache, without copying:
// both are mapped (read only) and their common part, in whole windows, is shared out
// among a few threads, each taking the next window, filling its page tables in one
// call, scanning it and giving it back, so the process never holds whole files. The
// first window with a difference decides, with the newlines of the windows before it;
// windows after one already found are left alone. What is left after the last whole
// window goes through the buffers from that position.
constexpr size_t window = size_t{4} << 20;
constexpr unsigned most_scanners = 4;

struct mapped_file {
  unsigned char* base = nullptr;
  size_t length = 0;
  size_t pos = 0;
};
mapped_file maps[2];

bool map_both() {
  for (int i = 0; i < 2; ++i) {
    input_file& f = files[i];
    const std::int64_t at = platform::seek_descriptor(f.fd, 0, SEEK_CUR);
    const size_t length = static_cast<size_t>(f.status.st_size);
    void* p = at < 0 || length == 0 || static_cast<std::uint64_t>(at) >= length
                  ? nullptr
                  : platform::map_file(f.fd, 0, length, platform::mapping_access::read_only);
    if (!p) {
      if (i == 1) platform::unmap_file(maps[0].base, maps[0].length);
      maps[0] = mapped_file{};
      return false;
    }
    maps[i].base = static_cast<unsigned char*>(p);
    maps[i].length = length;
    maps[i].pos = static_cast<size_t>(at);
  }
  return true;
}

void unmap_both() {
  for (mapped_file& m : maps) {
    platform::unmap_file(m.base, m.length);
    m = mapped_file{};
  }
}

struct window_result {
  size_t difference = 0;  // offset in the window, or `window` when none
  long newlines = 0;      // in the first file's window before the difference
};

// Compares the whole windows; true when one differs, with its byte offset from the
// mapped positions and the newlines before it in *offset and *newlines (else those of
// every window). Then the descriptors stand after the last whole window.
bool compare_windows(size_t windows, size_t* offset, long* newlines) {
  const bytediff::scan_level level = bytediff::best_scan_level();
  const bool counting = mode == compare_mode::first_difference;
  std::unique_ptr<window_result[]> results(new window_result[windows]);
  std::atomic<size_t> next{0};
  std::atomic<size_t> first_differing{windows};
  auto scan = [&] {
    for (;;) {
      const size_t w = next.fetch_add(1, std::memory_order_relaxed);
      if (w >= windows || w > first_differing.load(std::memory_order_relaxed)) return;
      const unsigned char* a = maps[0].base + maps[0].pos + w * window;
      const unsigned char* b = maps[1].base + maps[1].pos + w * window;
      platform::advise_pages(a, window, platform::page_use::fill_now);
      platform::advise_pages(b, window, platform::page_use::fill_now);
      window_result& r = results[w];
      r.difference = bytediff::first_difference_within(a, b, window, counting ? &r.newlines : nullptr, level);
      if (r.difference < window) {
        size_t seen = first_differing.load(std::memory_order_relaxed);
        while (w < seen && !first_differing.compare_exchange_weak(seen, w, std::memory_order_relaxed)) {
        }
      }
      platform::advise_pages(a, window, platform::page_use::give_back);
      platform::advise_pages(b, window, platform::page_use::give_back);
    }
  };
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  const unsigned helpers = static_cast<unsigned>(
      std::min<size_t>({most_scanners, processors, windows}) - 1);
  platform::helper_group scanners;
  for (unsigned i = 0; i < helpers; ++i) scanners.run(scan);
  scan();
  scanners.wait();

  const size_t last = first_differing.load(std::memory_order_relaxed);
  long lines = 0;
  for (size_t w = 0; w < std::min(last + 1, windows); ++w) lines += results[w].newlines;
  *newlines = lines;
  if (last < windows) {
    *offset = last * window + results[last].difference;
    return true;
  }
  *offset = windows * window;
  for (int i = 0; i < 2; ++i)
    if (platform::seek_descriptor(files[i].fd, static_cast<std::int64_t>(maps[i].pos + *offset), SEEK_SET) < 0)
      fatal(errno, "%s", files[i].name);
  return false;
}

// The report of the first difference, at a byte of each file.
int report_first_difference(long byte_number, long line_number, unsigned char b0,
                            unsigned char b1) {
  if (mode == compare_mode::status_only) return 1;
  std::printf("%s %s differ: char %ld, line %ld", files[0].name, files[1].name, byte_number,
              line_number);
  if (print_chars) {
    char c0[3], c1[3];
    char_form(b0, c0);
    char_form(b1, c1);
    std::printf(" is %3o %s %3o %s", b0, c0, b1, c1);
  }
  std::putchar('\n');
  return 1;
}

// The next block of a file, in its buffer or (read ahead) in the ring; its size.
size_t next_block(int i, unsigned char** data, size_t block) {
  input_file& f = files[i];
  if (!ahead[i]) {
    *data = f.buffer;
    return read_block(f, block);
  }
  if (holding_block[i]) ahead[i]->give_back();  // the block before was compared
  const platform::read_ahead::block b = ahead[i]->take();
  holding_block[i] = true;
  if (b.got < 0) fatal(b.error, "%s", f.name);
  *data = reinterpret_cast<unsigned char*>(b.data);
  return static_cast<size_t>(b.got);
}

// Compares the two open files block by block (blocks of `block` bytes, less only at
// the end of a file) from the byte and line numbers given; returns the exit status.
int compare_blocks(size_t block, long byte_number, long line_number) {
  const bytediff::scan_level level = bytediff::best_scan_level();
  int result = 0;
  char c0[3], c1[3];

  for (;;) {
    unsigned char *b0, *b1;
    size_t n0 = next_block(0, &b0, block);
    size_t n1 = next_block(1, &b1, block);

    // After these two stores the buffers differ at the shorter length at the latest.
    b0[n0] = static_cast<unsigned char>(~b1[n0]);
    b1[n1] = static_cast<unsigned char>(~b0[n1]);

    size_t shorter = std::min(n0, n1);
    size_t offset;
    if (mode == compare_mode::first_difference) {
      long newlines;
      offset = bytediff::first_difference_counting(b0, b1, shorter, &newlines, level);
      line_number += newlines;
    } else {
      offset = bytediff::first_difference(b0, b1, shorter);
    }
    long block_start = byte_number;
    byte_number += static_cast<long>(offset);

    if (offset < shorter) {
      switch (mode) {
        case compare_mode::first_difference:
        case compare_mode::status_only:
          return report_first_difference(byte_number, line_number, b0[offset], b1[offset]);
        case compare_mode::all_differences:
          for (size_t i = offset; i < shorter; ++i) {
            if (b0[i] == b1[i]) continue;
            long at = block_start + static_cast<long>(i);
            if (print_chars) {
              char_form(b0[i], c0);
              char_form(b1[i], c1);
              std::printf("%6lu %3o %-4s %3o %s\n", static_cast<unsigned long>(at), b0[i], c0,
                          b1[i], c1);
            } else {
              std::printf("%6ld %3o %3o\n", at, b0[i], b1[i]);
            }
          }
          byte_number = block_start + static_cast<long>(shorter);
          result = 1;
          break;
      }
    }

    if (n0 != n1) {
      if (mode != compare_mode::status_only) {
        std::fflush(stdout);
        std::fprintf(stderr, "bytediff: EOF on %s\n", files[n0 < n1 ? 0 : 1].name);
      }
      return 1;
    }
    if (n0 < block) return result;
  }
}

// The same with regular files mapped or read ahead; the reading has stopped when it
// returns. When both are regular, the blocks are four buffers long (still a multiple
// of both files' block sizes): fewer hand-overs between the threads, the same results.
int compare_files() {
  const bool both = S_ISREG(files[0].status.st_mode) && S_ISREG(files[1].status.st_mode);
  const size_t block = both ? 4 * buffer_size : buffer_size;
  long byte_number = static_cast<long>(ignore_initial) + 1;
  long line_number = 1;
  // Every difference in order (-l) goes through the buffers.
  if (both && mode != compare_mode::all_differences && map_both()) {
    const size_t common = std::min(maps[0].length - maps[0].pos, maps[1].length - maps[1].pos);
    const size_t windows = common / window;
    size_t offset = 0;
    long newlines = 0;
    bool differ = windows > 0 && compare_windows(windows, &offset, &newlines);
    int result = 0;
    if (differ)
      result = report_first_difference(byte_number + static_cast<long>(offset), line_number + newlines,
                                        maps[0].base[maps[0].pos + offset],
                                        maps[1].base[maps[1].pos + offset]);
    unmap_both();
    if (differ) return result;
    byte_number += static_cast<long>(offset);
    line_number += newlines;
  }
  for (int i = 0; i < 2; ++i)
    if (S_ISREG(files[i].status.st_mode))
      ahead[i] = std::make_unique<platform::read_ahead>(files[i].fd, block, 0, buffer_spare);
  int result = compare_blocks(block, byte_number, line_number);
  for (auto& a : ahead) a.reset();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  program_name = platform::start_utility(&argc, &argv);
  platform::check_standard_output_at_exit((std::string(program_name) + ": ").c_str(), 2);
  static char stdout_buffer[5120];
  std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);

  static const struct option long_options[] = {
      {"print-chars", no_argument, nullptr, 'c'},
      {"ignore-initial", required_argument, nullptr, 'i'},
      {"verbose", no_argument, nullptr, 'l'},
      {"silent", no_argument, nullptr, 's'},
      {"quiet", no_argument, nullptr, 's'},
      {"version", no_argument, nullptr, 'v'},
      {"help", no_argument, nullptr, 129},
      {nullptr, 0, nullptr, 0},
  };

  int c;
  while ((c = getopt_long(argc, argv, "ci:lsv", long_options, nullptr)) != -1) {
    switch (c) {
      case 'c':
        print_chars = true;
        break;
      case 'i': {
        // Only decimal digits, checked one by one before the value is used; a value
        // too large for a file offset is refused like a non-digit, never wrapped
        // round to a smaller one.
        std::uint64_t v = 0;
        for (const char* p = optarg; *p; ++p) {
          if (*p < '0' || *p > '9') usage_error("non-digit in --ignore-initial value");
          const std::uint64_t digit = static_cast<std::uint64_t>(*p - '0');
          if (v > (std::uint64_t{INT64_MAX} - 1 - digit) / 10)
            usage_error("non-digit in --ignore-initial value");
          v = v * 10 + digit;
        }
        ignore_initial = v;
        break;
      }
      case 'l':
        mode = compare_mode::all_differences;
        break;
      case 's':
        mode = compare_mode::status_only;
        break;
      case 'v':
        std::printf("XIL bytediff version %s\n", version);
        std::fflush(stdout);
        return 0;
      case 129:
        help_and_exit(0);
      default:
        help_and_exit(2);
    }
  }

  int operands = argc - optind;
  if (operands == 0) help_and_exit(0);
  if (operands > 2) usage_error("extra operands");
  files[0].name = argv[optind];
  files[1].name = operands == 2 ? argv[optind + 1] : "-";

  // Standard input is taken first when it is the second file.
  int first = std::strcmp(files[1].name, "-") == 0 ? 1 : 0;
  open_file(first);
  if (std::strcmp(files[0].name, files[1].name) == 0) return 0;
  open_file(1 - first);

  for (input_file& f : files) f.buffer = static_cast<unsigned char*>(must_allocate(buffer_size + buffer_spare));
  for (input_file& f : files) skip_initial(f);

  int result = compare_files();

  for (input_file& f : files)
    if (platform::close_descriptor(f.fd) != 0) fatal(errno, "%s", f.name);
  if (mode != compare_mode::status_only)
    if (const int err = platform::finish_standard_output()) fatal(err, "write error");
  return result;
}
