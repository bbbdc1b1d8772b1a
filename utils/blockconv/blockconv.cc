// blockconv: copies its input to its output in blocks, converting on the way
// (ASCII/EBCDIC, case, byte swapping, lines to and from fixed records), and reports
// the blocks read and written on standard error.
//
// Writes: a write that the system cuts short is continued with the rest, so that
// only a failing write (whose system error is then reported) ends the copy early;
// no data is ever dropped without a message.
// The drive names "A:" and "B:" open the device named by BLOCKCONV_DRIVE_A or
// BLOCKCONV_DRIVE_B (see fscore).
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#endif

#include "fscore/fscore.h"
#include "platform/args.h"
#include "platform/files.h"
#include "platform/io.h"
#include "platform/output.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "utils/blockconv/operands.h"
#include "utils/blockconv/tables.h"

namespace {

using namespace blockconv;

const char version_string[] = "XIL diskset 3.12";
const char* program_name = "blockconv";

settings opts;
int input_fd = 0;
int output_fd = 1;
const char* input_label = "standard input";
const char* output_label = "standard output";

unsigned char translation[256];
bool translation_needed = false;
// A translation that only adds a constant to one range of bytes (case mapping in
// the usual code pages) runs many bytes at a time.
struct range_shift {
  bool usable = false;
  unsigned char low = 0, high = 0, delta = 0;
} fast_translation;

unsigned char newline_character = '\n';
unsigned char space_character = ' ';

unsigned char* input_buffer = nullptr;   // the input block, on a page boundary, with spare bytes before
unsigned char* output_buffer = nullptr;  // output block size, or the input buffer
std::int64_t output_fill = 0;
std::int64_t column = 0;
std::int64_t pending_spaces = 0;
bool byte_held = false;
unsigned char held_byte = 0;

unsigned full_in = 0, partial_in = 0, full_out = 0, partial_out = 0, truncated = 0;

// Statistics are formatted by hand into a fixed buffer, without allocating or
// touching stdio: the interrupt handler prints them too.
struct statistics_text {
  char text[160];
  int length = 0;
  void add(const char* s) {
    while (*s != '\0' && length < static_cast<int>(sizeof text)) text[length++] = *s++;
  }
  void add(unsigned n) {
    char digits[16];
    int i = 0;
    do {
      digits[i++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n != 0);
    while (i > 0 && length < static_cast<int>(sizeof text)) text[length++] = digits[--i];
  }
};

void write_statistics() {
  statistics_text s;
  s.add("\r");
  s.add(full_in);
  s.add("+");
  s.add(partial_in);
  s.add(" records in\n");
  s.add(full_out);
  s.add("+");
  s.add(partial_out);
  s.add(" records out\n");
  if (truncated != 0) {
    s.add(truncated);
    s.add(truncated == 1 ? " truncated record\n" : " truncated records\n");
  }
  full_write(2, s.text, s.length);
}

void print_statistics() {
  fflush(stderr);
  write_statistics();
}

int close_descriptor(int fd) {
  return fd >= FS_DRIVE_BASE ? fs_drive_close(fd - FS_DRIVE_BASE) : platform::close_descriptor(fd);
}

[[noreturn]] void finish(int status) {
  print_statistics();
  if (close_descriptor(input_fd) < 0) error(status ? status : 1, errno, "%s", input_label);
  if (close_descriptor(output_fd) < 0) error(status ? status : 1, errno, "%s", output_label);
  exit(status);
}

void interrupted(int) {
  write_statistics();
  close_descriptor(input_fd);
  close_descriptor(output_fd);
  _exit(1);
}

[[noreturn]] void usage(int status) {
  // The version number alone: "3.12" from "XIL diskset 3.12".
  fprintf(stderr, "\nXIL %s, diskset version %s\n\n", "blockconv", strrchr(version_string, ' ') + 1);
  fflush(stderr);
  if (status != 0) {
    fprintf(stderr, "Try `%s --help' for more information.\n", program_name);
    exit(status);
  }
  printf("Usage: %s [OPTION]...\n", program_name);
  fputs(
      "\n"
      "  bs=BYTES        force ibs=BYTES and obs=BYTES\n"
      "  cbs=BYTES       convert BYTES bytes at a time\n"
      "  conv=KEYWORDS   convert the file as per the comma separated keyword list\n"
      "  count=BLOCKS    copy only BLOCKS input blocks\n"
      "  ibs=BYTES       read BYTES bytes at a time\n"
      "  if=FILE         read from FILE instead of stdin\n"
      "  obs=BYTES       write BYTES bytes at a time\n"
      "  of=FILE         write to FILE instead of stdout, don't truncate file\n"
      "  seek=BLOCKS     skip BLOCKS obs-sized blocks at start of output\n"
      "  skip=BLOCKS     skip BLOCKS ibs-sized blocks at start of input\n"
      "  echo=on         display progress by counting blocks on stdout\n"
      "  logdisk=on      on floppy drives, use logical drive parameters\n"
      "      --help      display this help and exit\n"
      "      --version   output version information and exit\n"
      "\n"
      "  FILE can also be a floppy drive name, such as A: or B:\n"
      "\n"
      "BYTES may be suffixed: by xM for multiplication by M, by c for x1,\n"
      "by w for x2, by b for x512, by k for x1024.  Each KEYWORD may be:\n"
      "\n"
      "  ascii     from EBCDIC to ASCII\n"
      "  ebcdic    from ASCII to EBCDIC\n"
      "  ibm       from ASCII to alternated EBCDIC\n"
      "  block     pad newline-terminated records with spaces to cbs-size \n"
      "  unblock   replace trailing spaces in cbs-size records with newline\n"
      "  lcase     change upper case to lower case\n"
      "  ucase     change lower case to upper case\n"
      "  swab      swap every pair of input bytes\n"
      "  noerror   continue after read errors\n"
      "  sync      pad every input block with NULs to ibs-size\n",
      stdout);
  exit(0);
}

[[noreturn]] void usage_error(const std::string& message) {
  if (!message.empty()) error(0, 0, "%s", message.c_str());
  usage(1);
}

bool has(unsigned bits) { return (opts.conversions & bits & ~needs_output_buffer) != 0; }

void map_through(const unsigned char* table) {
  for (int i = 0; i < 256; ++i) translation[i] = table[translation[i]];
  translation_needed = true;
}

void set_up_translation() {
  for (int i = 0; i < 256; ++i) translation[i] = static_cast<unsigned char>(i);
  if (has(conv_ascii)) map_through(ebcdic_to_ascii.data());
  if (has(conv_ucase)) {
    for (int i = 0; i < 256; ++i)
      if (IsLower(translation[i])) translation[i] = static_cast<unsigned char>(ToUpper(translation[i]));
    translation_needed = true;
  } else if (has(conv_lcase)) {
    for (int i = 0; i < 256; ++i)
      if (IsUpper(translation[i])) translation[i] = static_cast<unsigned char>(ToLower(translation[i]));
    translation_needed = true;
  }
  if (has(conv_ebcdic) || has(conv_ibm)) {
    map_through(has(conv_ebcdic) ? ascii_to_ebcdic.data() : ascii_to_ibm.data());
    newline_character = 0x25;
    space_character = 0x40;
  }

  // Is the table the identity except for one range moved by a constant?
  int low = -1, high = -1;
  for (int i = 0; i < 256; ++i) {
    if (translation[i] == i) continue;
    if (low < 0) low = i;
    high = i;
  }
  if (low >= 0) {
    const unsigned char delta = static_cast<unsigned char>(translation[low] - low);
    bool usable = true;
    for (int i = low; i <= high && usable; ++i)
      usable = translation[i] == static_cast<unsigned char>(i + delta);
    fast_translation = {usable, static_cast<unsigned char>(low), static_cast<unsigned char>(high), delta};
  }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__AVX2__)
// The moved range 32 bytes at a time, on processors that have AVX2; the index of the
// first byte left.
__attribute__((target("avx2"))) std::int64_t translate_range_avx2(unsigned char* p, std::int64_t n) {
  const __m256i low_v = _mm256_set1_epi8(static_cast<char>(fast_translation.low));
  const __m256i span_v =
      _mm256_set1_epi8(static_cast<char>(fast_translation.high - fast_translation.low));
  const __m256i delta_v = _mm256_set1_epi8(static_cast<char>(fast_translation.delta));
  const __m256i zero = _mm256_setzero_si256();
  std::int64_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i offset = _mm256_sub_epi8(x, low_v);
    const __m256i inside = _mm256_cmpeq_epi8(_mm256_subs_epu8(offset, span_v), zero);
    x = _mm256_add_epi8(x, _mm256_and_si256(inside, delta_v));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), x);
  }
  return i;
}
const bool has_avx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

void translate(unsigned char* p, std::int64_t n) {
  if (!fast_translation.usable) {
    for (std::int64_t i = 0; i < n; ++i) p[i] = translation[p[i]];
    return;
  }
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__AVX2__)
  if (has_avx2) {
    const std::int64_t done = translate_range_avx2(p, n);
    p += done;
    n -= done;
  }
#endif
  const unsigned char low = fast_translation.low;
  const unsigned char span = static_cast<unsigned char>(fast_translation.high - low);
  const unsigned char delta = fast_translation.delta;
  std::int64_t i = 0;
#if defined(__SSE2__)
  const __m128i low_v = _mm_set1_epi8(static_cast<char>(low));
  const __m128i span_v = _mm_set1_epi8(static_cast<char>(span));
  const __m128i delta_v = _mm_set1_epi8(static_cast<char>(delta));
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i offset = _mm_sub_epi8(x, low_v);
    const __m128i inside = _mm_cmpeq_epi8(_mm_subs_epu8(offset, span_v), zero);
    x = _mm_add_epi8(x, _mm_and_si128(inside, delta_v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), x);
  }
#endif
  for (; i < n; ++i) {
    const unsigned char c = p[i];
    if (static_cast<unsigned char>(c - low) <= span) p[i] = static_cast<unsigned char>(c + delta);
  }
}

// Writes everything; the number of bytes written, which is below n only after a
// failure (errno set).
std::int64_t write_block(const unsigned char* p, std::int64_t n) {
  if (output_fd < FS_DRIVE_BASE) {
    std::size_t written = 0;
    if (const int err = platform::write_all(output_fd, p, static_cast<std::size_t>(n), &written))
      errno = err;
    return static_cast<std::int64_t>(written);
  }
  std::int64_t done = 0;
  while (done < n) {
    const int chunk = static_cast<int>(std::min<std::int64_t>(n - done, 1 << 30));
    const ssize_t w = fs_drive_write(output_fd - FS_DRIVE_BASE, p + done, chunk);
    if (w < 0) return done;
    if (w == 0) {
      errno = ENOSPC;
      return done;
    }
    done += w;
  }
  return done;
}

// One whole output block from p; a failure ends the program.
void write_output_block(const unsigned char* p, std::int64_t n, bool full) {
  const std::int64_t w = write_block(p, n);
  if (w < n) {
    const int err = errno;
    if (w > 0) ++partial_out;
    error(0, err, "%s", output_label);
    finish(1);
  }
  if (full)
    ++full_out;
  else
    ++partial_out;
}

void flush_output_buffer() {
  write_output_block(output_buffer, output_fill, true);
  output_fill = 0;
}

inline void output_byte(unsigned char c) {
  output_buffer[output_fill++] = c;
  if (output_fill >= opts.output_block_size) flush_output_buffer();
}

void copy_plain(const unsigned char* p, std::int64_t n) {
  const std::int64_t size = opts.output_block_size;
  while (n > 0) {
    if (output_fill == 0 && n >= size) {
      // A whole block straight from the input: the same as filling the buffer first.
      write_output_block(p, size, true);
      p += size;
      n -= size;
      continue;
    }
    const std::int64_t room = size - output_fill;
    const std::int64_t piece = n < room ? n : room;
    memcpy(output_buffer + output_fill, p, static_cast<size_t>(piece));
    output_fill += piece;
    p += piece;
    n -= piece;
    if (output_fill >= size) flush_output_buffer();
  }
}

void copy_block_records(const unsigned char* p, std::int64_t n) {
  const std::int64_t record = opts.record_size;
  for (std::int64_t i = 0; i < n; ++i) {
    const unsigned char c = p[i];
    if (c == newline_character) {
      for (; column < record; ++column) output_byte(space_character);
      column = 0;
    } else {
      if (column == record) ++truncated;
      if (column < record) output_byte(c);
      ++column;
    }
  }
}

void copy_unblock_records(const unsigned char* p, std::int64_t n) {
  const std::int64_t record = opts.record_size;
  for (std::int64_t i = 0; i < n; ++i) {
    const unsigned char c = p[i];
    if (column >= record) {
      output_byte(newline_character);
      column = 0;
      pending_spaces = 0;
    }
    ++column;
    if (c == space_character) {
      ++pending_spaces;
    } else {
      for (; pending_spaces > 0; --pending_spaces) output_byte(space_character);
      output_byte(c);
    }
  }
}

void convert_records(const unsigned char* p, std::int64_t n) {
  if (has(conv_block))
    copy_block_records(p, n);
  else if (has(conv_unblock))
    copy_unblock_records(p, n);
  else
    copy_plain(p, n);
}

// Swaps the pairs of the block that starts at *p, carrying an odd byte over to the
// next block; the block may start one byte earlier (the spare byte) afterwards.
void swap_pairs(unsigned char*& p, std::int64_t& n) {
  if (byte_held) {
    --p;
    *p = held_byte;
    ++n;
    byte_held = false;
  }
  if (n % 2 != 0) {
    held_byte = p[n - 1];
    byte_held = true;
    --n;
  }
  for (std::int64_t i = 0; i + 1 < n; i += 2) {
    const unsigned char t = p[i];
    p[i] = p[i + 1];
    p[i + 1] = t;
  }
}

long seek_descriptor(int fd, long offset, int origin) {
  if (fd >= FS_DRIVE_BASE) return fs_drive_seek(fd - FS_DRIVE_BASE, offset, origin);
  return static_cast<long>(platform::seek_descriptor(fd, offset, origin == 0 ? SEEK_SET : SEEK_CUR));
}

// Skips count blocks of a descriptor: positioned for regular files (and drives),
// read and thrown away for anything else.
void skip_blocks(int fd, const char* label, std::int32_t count, std::int32_t block_size) {
  if (count <= 0) return;
  bool positioned = fd >= FS_DRIVE_BASE;
  if (!positioned) {
    struct stat st;
    if (platform::descriptor_status(fd, &st) < 0) {
      error(0, errno, "%s", label);
      finish(1);
    }
    positioned = S_ISREG(st.st_mode);
  }
  if (positioned) {
    if (seek_descriptor(fd, static_cast<long>(count) * block_size, 0) < 0) {
      error(0, errno, "%s", label);
      finish(1);
    }
    return;
  }
  std::vector<unsigned char> scratch(static_cast<size_t>(block_size > 0 ? block_size : 1));
  for (std::int32_t i = 0; i < count; ++i) {
    if (fs_read(fd, scratch.data(), block_size) < 0) {
      error(0, errno, "%s", label);
      finish(1);
    }
  }
}

int open_file(const std::string& name, int flags, mode_t mode) {
  if (fs_is_drive(name.c_str())) {
    const int handle = fs_drive_open(name.c_str(), flags, opts.logical_drive ? 1 : 0);
    return handle < 0 ? -1 : handle + FS_DRIVE_BASE;
  }
  return platform::open_file(name.c_str(), flags, mode);
}

void open_files() {
  if (opts.has_input) {
    input_label = opts.input_name.c_str();
    input_fd = open_file(opts.input_name, O_RDONLY, 0);
    if (input_fd < 0) error(1, errno, "%s", input_label);
  } else if (platform::is_terminal(0)) {
    usage(0);
  }
  if (opts.has_output) {
    output_label = opts.output_name.c_str();
    int flags = O_RDWR | O_CREAT;
    if (opts.seek == 0 && !has(conv_notrunc)) flags |= O_TRUNC;
    output_fd = open_file(opts.output_name, flags, 0666);
    if (output_fd < 0) error(1, errno, "%s", output_label);
    if (opts.seek > 0 && !has(conv_notrunc) && output_fd < FS_DRIVE_BASE) {
      const off_t length = static_cast<off_t>(opts.seek) * opts.output_block_size;
      if (platform::set_descriptor_size(output_fd, length) < 0) error(0, errno, "%s", output_label);
    }
  }
  if (input_fd == output_fd) error(1, 0, "standard %s is closed", input_fd == 0 ? "input" : "output");
  for (int sig : {SIGINT, SIGPIPE}) {
    if (platform::install_signal_handler(sig, interrupted, true)) platform::set_signal_ignored(sig);
  }
}

// The first page boundary at or after p.
unsigned char* page_aligned(unsigned char* p, size_t page) {
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
  return p + ((page - at % page) % page);
}

int copy() {
  const std::int32_t ibs = opts.input_block_size;
  const bool two_buffers = (opts.conversions & needs_output_buffer) != 0;
  // Both blocks start on a page boundary: the system copies to and from aligned
  // memory markedly faster. The input block keeps two spare bytes before it (swab
  // puts a held byte there) and two after.
  const size_t page = platform::page_size();
  void* input_memory = xmalloc(static_cast<size_t>(ibs) + 4 + page);
  input_buffer = page_aligned(static_cast<unsigned char*>(input_memory) + 2, page);
  void* output_memory =
      two_buffers ? xmalloc(static_cast<size_t>(opts.output_block_size) + 1 + page) : nullptr;
  output_buffer = two_buffers ? page_aligned(static_cast<unsigned char*>(output_memory), page)
                              : input_buffer;

  skip_blocks(input_fd, input_label, opts.skip, ibs);
  skip_blocks(output_fd, output_label, opts.seek, opts.output_block_size);
  if (opts.count == 0) finish(0);

  const bool sync = has(conv_sync), noerror = has(conv_noerror);
  int status = 0;
  while (opts.count < 0 || static_cast<std::int64_t>(full_in) + partial_in < opts.count) {
    unsigned char* block = input_buffer;
    if (sync && noerror) memset(block, 0, static_cast<size_t>(ibs));
    std::int64_t n = fs_read(input_fd, block, ibs);
    if (n == 0) break;
    if (n < 0) {
      const int err = errno;
      error(0, err, "%s", input_label);
      // Errors that no later read can escape (a directory, a bad descriptor) end the
      // copy even under noerror: it would otherwise fail the same way forever.
      const bool permanent = err == EISDIR || err == EBADF || err == EINVAL || err == EFAULT;
      if (!noerror || permanent) {
        status = 2;
        break;
      }
      print_statistics();
      if (seek_descriptor(input_fd, ibs, 1) < 0) {
        // An input that cannot move past the bad block would fail the same way forever.
        status = 2;
        break;
      }
      if (!sync) continue;
      n = 0;
    }
    if (n < ibs) {
      ++partial_in;
      if (sync) {
        if (!noerror) memset(block + n, 0, static_cast<size_t>(ibs - n));
        n = ibs;
      }
    } else {
      ++full_in;
      if (opts.echo) {
        std::string line = "\r" + std::to_string(full_in) + " ";
        full_write(2, line.data(), static_cast<int>(line.size()));
      }
    }

    if (!two_buffers) {
      write_output_block(block, n, n == ibs);
      continue;
    }
    if (translation_needed) translate(block, n);
    if (has(conv_swab)) swap_pairs(block, n);
    convert_records(block, n);
  }

  if (two_buffers) {
    if (byte_held) {
      const unsigned char last = held_byte;
      byte_held = false;
      convert_records(&last, 1);
    }
    if (has(conv_block) && column > 0)
      for (; column < opts.record_size; ++column) output_byte(space_character);
    if (has(conv_unblock) && column == opts.record_size) output_byte(newline_character);
    if (output_fill > 0) {
      const std::int64_t w = write_block(output_buffer, output_fill);
      if (w > 0) ++partial_out;
      if (w < output_fill) {
        error(0, errno, "%s", output_label);
        finish(1);
      }
      output_fill = 0;
    }
    free(output_memory);
  }
  free(input_memory);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  platform::expand_arguments_in_place(&argc, &argv);
  program_name = argv[0] ? argv[0] : "blockconv";
  set_program_name(program_name);
  platform::check_standard_output_at_exit((std::string(program_name) + ": ").c_str(), 1);
  for (int i = 0; i < 256; ++i) translation[i] = static_cast<unsigned char>(i);

  int show_help = 0, show_version = 0;
  const struct option long_options[] = {
      {"help", no_argument, &show_help, 1},
      {"version", no_argument, &show_version, 1},
      {nullptr, 0, nullptr, 0},
  };
  int c;
  while ((c = getopt_long(argc, argv, "", long_options, nullptr)) != -1)
    if (c != 0) usage_error("");

  std::vector<std::string> operands(argv + optind, argv + argc);
  parse_outcome parsed = parse_operands(operands, opts);
  if (parsed.result == parse_result::usage_error) usage_error(parsed.message);
  if (parsed.result == parse_result::fatal_error) error(1, 0, "%s", parsed.message.c_str());

  if (show_version) {
    printf("%s\n", version_string);
    return 0;
  }
  if (show_help) usage(0);

  parsed = check_conversions(opts);
  if (parsed.result != parse_result::ok) error(1, 0, "%s", parsed.message.c_str());
  set_up_translation();

  open_files();
  finish(copy());
}
