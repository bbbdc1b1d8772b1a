// sortedcols: compares two sorted files line by line and lists, in three
// tab-separated columns, the lines only in the left file, only in the right file,
// and in both.
//
// Standard output is line-buffered (a 5120-byte buffer) when it is a terminal; into
// a file or a pipe it is fully buffered, which makes the listing of large files many
// times faster and changes nothing but when the bytes leave the program.
// Inputs are read in text mode: a CR before a newline is dropped.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "natlang/natlang.h"
#include "platform/args.h"
#include "platform/nls.h"
#include "txtcore/txtcore.h"

namespace {

const char version_string[] = "XIL text utilities 1.19";
const char* program_name = "sortedcols";

// A message looked up in the catalogue once, and again only after the catalogue
// changed.
struct translated {
  const char* text;
  const char* cached = nullptr;
  int generation = -1;
  const char* get() {
    const int now = natlang_catalogue_changes();
    if (cached == nullptr || generation != now) {
      cached = natlang_gettext(text);
      generation = now;
    }
    return cached;
  }
};

translated usage_line{"Usage: %s [OPTION]... LEFT_FILE RIGHT_FILE\n"};
translated try_line{"Try `%s --help' for more information.\n"};
translated help_body{
    "Compare sorted files LEFT_FILE and RIGHT_FILE line by line.\n\n"
    "  -1              suppress lines unique to left file\n"
    "  -2              suppress lines unique to right file\n"
    "  -3              suppress lines unique to both files\n"
    "      --help      display this help and exit\n"
    "      --version   output version information and exit\n"};
translated write_error{"write error"};

[[noreturn]] void usage(int status) {
  if (status != 0) {
    fprintf(stderr, try_line.get(), program_name);
  } else {
    printf("\n%s - %s\n\n", "sortedcols", version_string);
    printf(usage_line.get(), program_name);
    fputs(help_body.get(), stdout);
  }
  exit(status);
}

// The stream buffers of the two inputs.
const size_t read_buffer_size = 1 << 17;
char read_buffers[2][read_buffer_size];

struct input {
  const char* name;
  char* read_buffer;  // for the stream, unless it is in use already
  FILE* stream = nullptr;
  struct linebuffer lines {};
  bool has_line = false;

  void advance() {
    has_line = readline(&lines, stream) != nullptr;
    // Text mode: "\r\n" ends a line like "\n" (a CR the input ends with stays).
    if (has_line && lines.length > 0 && lines.buffer[lines.length - 1] == '\r' && !feof(stream))
      --lines.length;
  }
};

// Opens an input and reads its first line. `in_use` is the other input's stream
// when that is open already: "- -" reads both inputs from standard input.
bool open_input(input& in, FILE* in_use) {
  in.stream = strcmp(in.name, "-") == 0 ? stdin : fopen(in.name, "r");
  if (in.stream == nullptr) {
    error(0, errno, "%s", in.name);
    return false;
  }
  // A stream being read keeps its buffer: changing it would drop what it holds.
  // glibc takes the size only together with a buffer of the caller's.
  if (in.stream != in_use) setvbuf(in.stream, in.read_buffer, _IOFBF, read_buffer_size);
  initbuffer(&in.lines);
  in.advance();
  return true;
}

// Moves 64 bytes in four 16-byte steps.
inline void copy64(char* to, const char* from) {
#if defined(__SSE2__)
  for (int i = 0; i < 64; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
#else
  memcpy(to, from, 64);
#endif
}

char listing_block[1 << 18];

// The listing is gathered in a large block and handed to standard output a block
// at a time; on a terminal every line goes out as it is made.
struct listing {
  static constexpr size_t block_size = sizeof listing_block;
  // Room a short line may take: two tabs, a fixed 64-byte move of the text, the
  // newline.
  static constexpr size_t short_line_room = 2 + 64 + 1;
  bool per_line = false;
  char* block = listing_block;
  size_t fill = 0;

  void flush() {
    if (fill > 0) fwrite_unlocked(block, 1, fill, stdout);
    fill = 0;
  }
  __attribute__((always_inline)) void line(const struct linebuffer& lb, int tabs) {
    const size_t length = static_cast<size_t>(lb.length);
    if (length < 64 && lb.size >= 64) {
      if (fill > block_size - short_line_room) flush();
      char* p = block + fill;
      p[0] = '\t';
      p[1] = '\t';
      p += tabs;
      copy64(p, lb.buffer);
      p[length] = '\n';
      fill = static_cast<size_t>(p + length + 1 - block);
    } else {
      long_line(lb, tabs);
    }
    if (per_line) flush();
  }
  __attribute__((noinline)) void long_line(const struct linebuffer& lb, int tabs) {
    const size_t length = static_cast<size_t>(lb.length);
    if (fill + length + 3 > block_size) flush();
    if (length + 3 > block_size) {
      fwrite_unlocked("\t\t", 1, static_cast<size_t>(tabs), stdout);
      fwrite_unlocked(lb.buffer, 1, length, stdout);
      putc_unlocked('\n', stdout);
      return;
    }
    char* p = block + fill;
    for (int i = 0; i < tabs; ++i) *p++ = '\t';
    memcpy(p, lb.buffer, length);
    p[length] = '\n';
    fill = static_cast<size_t>(p + length + 1 - block);
  }
};

// Byte-wise comparison as unsigned values, eight bytes at a time.
inline int compare_bytes(const char* a, const char* b, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    memcpy(&x, a + i, 8);
    memcpy(&y, b + i, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
      }
      return x < y ? -1 : 1;
    }
  }
  for (; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::expand_arguments_in_place(&argc, &argv);
  program_name = argv[0] ? argv[0] : "sortedcols";
  set_program_name(program_name);
  listing out;
  if (platform::is_terminal(1)) {
    out.per_line = true;
    static char line_buffer[5120];
    setvbuf(stdout, line_buffer, _IOLBF, sizeof line_buffer);
  } else {
    setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  }
  const char* locale_dir = getenv("LOCALEDIR");
  natlang_bindtextdomain("lineset", locale_dir ? locale_dir : "/lib/locale");
  natlang_textdomain("lineset");

  bool show[4] = {false, true, true, true};
  int show_help = 0, show_version = 0;
  const struct option long_options[] = {
      {"help", no_argument, &show_help, 1},
      {"version", no_argument, &show_version, 1},
      {nullptr, 0, nullptr, 0},
  };
  int c;
  while ((c = getopt_long(argc, argv, "123", long_options, nullptr)) != -1) {
    switch (c) {
      case 0: break;
      case '1':
      case '2':
      case '3': show[c - '0'] = false; break;
      default: usage(1);
    }
  }
  if (show_version) {
    printf("sortedcols - %s\n", version_string);
    return 0;
  }
  if (show_help) usage(0);
  if (argc - optind != 2) usage(1);

  input left{argv[optind], read_buffers[0]}, right{argv[optind + 1], read_buffers[1]};
  if (!open_input(left, nullptr)) return 1;
  if (!open_input(right, left.stream)) {
    free(left.lines.buffer);
    return 1;
  }

  const int tabs_for_right = show[1] ? 1 : 0;
  const int tabs_for_both = (show[1] ? 1 : 0) + (show[2] ? 1 : 0);
  while (left.has_line || right.has_line) {
    int order;  // < 0 left first, > 0 right first, 0 equal
    if (!left.has_line) {
      order = 1;
    } else if (!right.has_line) {
      order = -1;
    } else {
      const int a = left.lines.length, b = right.lines.length;
      order = compare_bytes(left.lines.buffer, right.lines.buffer, static_cast<size_t>(a < b ? a : b));
      if (order == 0) order = a < b ? -1 : a > b ? 1 : 0;
    }
    if (order == 0) {
      if (show[3]) out.line(right.lines, tabs_for_both);
    } else if (order > 0) {
      if (show[2]) out.line(right.lines, tabs_for_right);
    } else {
      if (show[1]) out.line(left.lines, 0);
    }
    if (order >= 0) right.advance();
    if (order <= 0) left.advance();
  }

  out.flush();

  int status = 0;
  // A stream shared by both inputs is checked for each and closed once, last.
  const bool shared = left.stream == right.stream;
  for (input* in : {&left, &right}) {
    free(in->lines.buffer);
    const bool read_error = ferror(in->stream) != 0;
    const int read_errno = errno;
    const bool close_now = !(shared && in == &left);
    if (read_error || (close_now && fclose(in->stream) != 0)) {
      error(0, read_error ? read_errno : errno, "%s", in->name);
      status = 1;
    }
  }
  if (ferror(stdout) || fclose(stdout) != 0) {
    error(0, errno, "%s", write_error.get());
    status = 1;
  }
  return status;
}
