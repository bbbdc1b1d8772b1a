#include "utils/code/dbcode.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace dbcode {

namespace {

constexpr size_t chunk_size = 1 << 17;
constexpr size_t page_size = 4096;

// The offset of the first newline, NUL or CR in [p, p + n), or n. Up to read_slack
// bytes after p + n may be read.
size_t find_line_end(const char* p, size_t n) {
#if defined(__SSE2__)
  const __m128i nl = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), zero = _mm_setzero_si128();
  for (size_t i = 0; i < n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, nl), _mm_cmpeq_epi8(v, cr)),
                               _mm_cmpeq_epi8(v, zero));
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (bits) return std::min(n, i + static_cast<size_t>(__builtin_ctz(bits)));
  }
  return n;
#else
  for (size_t i = 0; i < n; ++i)
    if (p[i] == '\n' || p[i] == '\r' || p[i] == '\0') return i;
  return n;
#endif
}

[[maybe_unused]] unsigned char clean_char(unsigned char c) {
  c &= 0x7F;
  return c < 0x20 || c == 0x7F ? '?' : c;
}

// Cleans n characters from src into dst (high bit cleared, controls and DEL become
// "?") and gives the number of characters at their start equal to those of prev, up
// to limit (<= n). Up to read_slack bytes after src + n and prev + n may be read,
// and after dst + n written.
size_t clean_and_compare(const char* src, size_t n, char* dst, const char* prev, size_t limit) {
  size_t prefix = limit;
#if defined(__SSE2__)
  const __m128i low7 = _mm_set1_epi8(0x7F), space = _mm_set1_epi8(0x20),
                question = _mm_set1_epi8('?');
  bool differs = false;
  for (size_t i = 0; i < n; i += 16) {
    __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), low7);
    __m128i bad = _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, low7));
    v = _mm_or_si128(_mm_andnot_si128(bad, v), _mm_and_si128(bad, question));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
    if (!differs) {
      __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
      unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, old)));
      if (same != 0xFFFF) {
        differs = true;
        prefix = std::min(limit, i + static_cast<size_t>(__builtin_ctz(~same)));
      }
    }
  }
#else
  for (size_t i = 0; i < n; ++i) dst[i] = static_cast<char>(clean_char(static_cast<unsigned char>(src[i])));
  prefix = 0;
  while (prefix < limit && dst[prefix] == prev[prefix]) ++prefix;
#endif
  return prefix;
}

#if defined(__SSE2__)
// The one-pass scan of code_next: finds the first newline, CR or NUL of the n
// characters at p (its offset, or at least n when there is none), writes them
// cleaned to dst and sets *mismatch to the first offset where they differ from prev
// (path_buffer_size when none was seen). Reads and writes whole blocks: up to
// read_slack bytes beyond n.
size_t full_scan_sse2(const char* p, size_t n, char* dst, const char* prev, size_t* mismatch) {
  const __m128i nl = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), zero = _mm_setzero_si128();
  const __m128i low7 = _mm_set1_epi8(0x7F), space = _mm_set1_epi8(0x20),
                question = _mm_set1_epi8('?');
  *mismatch = path_buffer_size;
  for (size_t i = 0; i < n; i += 16) {
    __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    unsigned special = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(raw, nl), _mm_cmpeq_epi8(raw, cr)), _mm_cmpeq_epi8(raw, zero))));
    __m128i v = _mm_and_si128(raw, low7);
    __m128i bad = _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, low7));
    v = _mm_or_si128(_mm_andnot_si128(bad, v), _mm_and_si128(bad, question));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
    if (*mismatch == path_buffer_size) {
      __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
      unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, old)));
      if (same != 0xFFFF) *mismatch = i + static_cast<size_t>(__builtin_ctz(~same));
    }
    if (special) return i + static_cast<size_t>(__builtin_ctz(special));
  }
  return n;
}

// The same, 32 bytes at a time, for processors with AVX2.
__attribute__((target("avx2"))) size_t full_scan_avx2(const char* p, size_t n, char* dst,
                                                      const char* prev, size_t* mismatch) {
  const __m256i nl = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r'),
                zero = _mm256_setzero_si256();
  const __m256i low7 = _mm256_set1_epi8(0x7F), space = _mm256_set1_epi8(0x20),
                question = _mm256_set1_epi8('?');
  *mismatch = path_buffer_size;
  for (size_t i = 0; i < n; i += 32) {
    __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    unsigned special = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(raw, nl), _mm256_cmpeq_epi8(raw, cr)),
        _mm256_cmpeq_epi8(raw, zero))));
    __m256i v = _mm256_and_si256(raw, low7);
    __m256i bad = _mm256_or_si256(_mm256_cmpgt_epi8(space, v), _mm256_cmpeq_epi8(v, low7));
    v = _mm256_blendv_epi8(v, question, bad);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), v);
    if (*mismatch == path_buffer_size) {
      __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + i));
      unsigned same = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, old)));
      if (same != 0xFFFFFFFFu) *mismatch = i + static_cast<size_t>(__builtin_ctz(~same));
    }
    if (special) return i + static_cast<size_t>(__builtin_ctz(special));
  }
  return n;
}
// The scans that code_list uses: most lines are plain printable ASCII up to their
// newline, and need neither cleaning nor a search for CR and NUL; any other line goes
// through the full scan. Same contract as the full scans.
inline __attribute__((always_inline)) size_t scan_line_sse2(const char* p, size_t n, char* dst,
                                                             const char* prev, size_t* mismatch) {
  const __m128i space = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7F);
  *mismatch = path_buffer_size;
  for (size_t i = 0; i < n; i += 16) {
    __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), raw);
    if (*mismatch == path_buffer_size) {
      __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
      unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(raw, old)));
      if (same != 0xFFFF) *mismatch = i + static_cast<size_t>(__builtin_ctz(~same));
    }
    // Signed: bytes from 0x80 up count as below the blank too.
    unsigned odd = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmplt_epi8(raw, space), _mm_cmpeq_epi8(raw, del))));
    if (odd) {
      size_t at = i + static_cast<size_t>(__builtin_ctz(odd));
      if (at < n && p[at] == '\n') return at;
      return full_scan_sse2(p, n, dst, prev, mismatch);
    }
  }
  return n;
}

inline __attribute__((always_inline, target("avx2"))) size_t scan_line_avx2(
    const char* p, size_t n, char* dst, const char* prev, size_t* mismatch) {
  const __m256i space = _mm256_set1_epi8(0x20), del = _mm256_set1_epi8(0x7F);
  *mismatch = path_buffer_size;
  for (size_t i = 0; i < n; i += 32) {
    __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), raw);
    if (*mismatch == path_buffer_size) {
      __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + i));
      unsigned same = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(raw, old)));
      if (same != 0xFFFFFFFFu) *mismatch = i + static_cast<size_t>(__builtin_ctz(~same));
    }
    unsigned odd = static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_or_si256(_mm256_cmpgt_epi8(space, raw), _mm256_cmpeq_epi8(raw, del))));
    if (odd) {
      size_t at = i + static_cast<size_t>(__builtin_ctz(odd));
      if (at < n && p[at] == '\n') return at;
      return full_scan_avx2(p, n, dst, prev, mismatch);
    }
  }
  return n;
}
#endif

// The number of equal characters at the start of a and b, up to n.
size_t common_prefix(const char* a, const char* b, size_t n) {
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

}  // namespace

// Reads go to a page-aligned block, which the system fills fastest.
list_reader::list_reader(int fd) : fd_(fd), buffer_(chunk_size + read_slack + page_size) {
  std::uintptr_t at = reinterpret_cast<std::uintptr_t>(buffer_.data());
  base_ = buffer_.data() + ((page_size - at % page_size) % page_size);
  pos_ = end_ = base_;
}

list_reader::list_reader(const char* data, size_t size) : buffer_(size + read_slack), eof_(true) {
  std::memcpy(buffer_.data(), data, size);
  base_ = pos_ = buffer_.data();
  end_ = pos_ + size;
}

bool list_reader::refill() {
  if (eof_) return false;
  for (;;) {
    ssize_t n = read(fd_, base_, chunk_size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A read error counts as the end of the list.
      eof_ = true;
      pos_ = end_ = base_;
      return false;
    }
    pos_ = base_;
    end_ = pos_ + n;
    return true;
  }
}

int list_reader::get_char() {
  if (pos_ == end_ && !refill()) return -1;
  unsigned char c = static_cast<unsigned char>(*pos_++);
  if (c == '\r') {
    if (pos_ == end_) refill();
    if (pos_ != end_ && *pos_ == '\n') {
      ++pos_;
      c = '\n';
    }
  }
  return c;
}

read_result list_reader::next(char** text, size_t* length) {
  // The common case: a whole short line in the buffer, without CR or NUL.
  size_t window = std::min(static_cast<size_t>(end_ - pos_), max_read);
  size_t at = find_line_end(pos_, window);
  if (at < window && pos_[at] == '\n') {
    *text = pos_;
    *length = at;
    pos_ += at + 1;
    return read_result::path;
  }

  // Everything else, character by character.
  size_t n = 0;
  while (n < max_read) {
    int c = get_char();
    if (c < 0) break;
    line_[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (n == 0) return read_result::end;
  line_[n] = '\0';
  *text = line_;
  if (line_[0] == '\0') {
    *length = 0;
    return read_result::null_line;
  }
  size_t len = std::strlen(line_);
  if (len == max_read && line_[len - 1] != '\n') {
    for (int c = get_char(); c >= 0 && c != '\n'; c = get_char()) {
    }
    *length = len;
    return read_result::long_line;
  }
  if (line_[len - 1] == '\n') --len;
  *length = len;
  return read_result::path;
}

void read_table(std::FILE* stream, unsigned char table[table_size]) {
  std::memset(table, 0, table_size);
  size_t n = 0;
  while (n < table_size) {
    int c = std::getc(stream);
    if (c == EOF) break;
    if (c == '\r') {
      int d = std::getc(stream);
      if (d == '\n')
        c = '\n';
      else if (d != EOF)
        std::ungetc(d, stream);
    }
    table[n++] = static_cast<unsigned char>(c);
    if (c == '\n') break;
  }
}

encoder::encoder(const unsigned char table[table_size]) {
  // The code of a pair is decided by its first occurrence in the table, read as a
  // string: only an occurrence at an even offset 2k gives the code 0x80 + k.
  for (unsigned a = 0; a < 96; ++a)
    for (unsigned b = 0; b < 96; ++b)
      pairs_[a][b] = static_cast<std::uint16_t>((a + 0x20) | (b + 0x20) << 8);
  bool seen[96][96] = {};
  for (size_t i = 0; i + 1 < table_size && table[i] && table[i + 1]; ++i) {
    unsigned char a = table[i], b = table[i + 1];
    if (a < 0x20 || a >= 0x80 || b < 0x20 || b >= 0x80 || seen[a - 0x20][b - 0x20]) continue;
    seen[a - 0x20][b - 0x20] = true;
    if (i % 2 == 0) pairs_[a - 0x20][b - 0x20] = static_cast<std::uint16_t>(0x80 + i / 2);
  }
  std::memset(buffers_, 0, sizeof buffers_);
  previous()[0] = ' ';
  previous_length_ = 1;
}

char* encoder::encode(const char* raw, size_t length, char* out) {
  size_t prefix =
      clean_and_compare(raw, length, current(), previous(), std::min(length, previous_length_));
  return finish(length, prefix, out);
}

namespace {

// Writes the entry of a cleaned path: the prefix change against the previous
// entry's prefix, then the characters after the prefix coded by pairs.
inline __attribute__((always_inline)) char* write_entry(const std::uint16_t (*pairs)[96],
                                                        const char* path, size_t length,
                                                        size_t prefix, int previous_prefix,
                                                        char* out) {
  int d = static_cast<int>(prefix) - previous_prefix;
  if (d >= -14 && d <= 14) {
    *out++ = static_cast<char>(d + 14);
  } else {
    std::uint32_t v = static_cast<std::uint32_t>(d + 14);
    out[0] = static_cast<char>(escape_byte);
    out[1] = static_cast<char>(v & 0xFF);
    out[2] = static_cast<char>((v >> 8) & 0xFF);
    out[3] = static_cast<char>((v >> 16) & 0xFF);
    out[4] = static_cast<char>((v >> 24) & 0xFF);
    out += 5;
  }

  const unsigned char* p = reinterpret_cast<const unsigned char*>(path);
  size_t i = prefix;
  for (; i + 1 < length; i += 2) {
    // Both bytes are stored either way; a code (0x80 and up) keeps only the first.
    std::uint16_t v = pairs[p[i] - 0x20][p[i + 1] - 0x20];
    out[0] = static_cast<char>(v & 0xFF);
    out[1] = static_cast<char>(v >> 8);
    out += 2 - ((v >> 7) & 1);
  }
  if (i < length) *out++ = static_cast<char>(p[i]);
  return out;
}

}  // namespace

char* encoder::finish(size_t length, size_t prefix, char* out) {
  out = write_entry(pairs_, current(), length, prefix, previous_prefix_, out);
  current_index_ ^= 1;
  previous_length_ = length;
  previous_prefix_ = static_cast<int>(prefix);
  return out;
}

#if defined(__SSE2__)
// The common case in one pass: a short line without CR or NUL, whole in the buffer,
// is found, cleaned and compared with the previous path together. The loop is
// written out for each scanner so that the scanner is inlined with its own target.
// The loop keeps the state in locals: every store through `out` might otherwise
// change the members, which would then be read again for each line.
#define DBCODE_RUN_LINES(scan)                                                           \
  unsigned index = current_index_;                                                       \
  size_t previous_length = previous_length_;                                             \
  int previous_prefix = previous_prefix_;                                                \
  char* pos = list.position();                                                           \
  char* const end = list.data_end();                                                     \
  while (out < limit) {                                                                  \
    size_t n = std::min(static_cast<size_t>(end - pos), max_read);                       \
    char* path = buffers_[index];                                                        \
    size_t mismatch;                                                                     \
    size_t at = scan(pos, n, path, buffers_[index ^ 1], &mismatch);                      \
    if (at >= n || pos[at] != '\n') break;                                               \
    size_t prefix = std::min({mismatch, at, previous_length});                           \
    out = write_entry(pairs_, path, at, prefix, previous_prefix, out);                   \
    index ^= 1;                                                                          \
    previous_length = at;                                                                \
    previous_prefix = static_cast<int>(prefix);                                          \
    pos += at + 1;                                                                       \
  }                                                                                      \
  current_index_ = index;                                                                \
  previous_length_ = previous_length;                                                    \
  previous_prefix_ = previous_prefix;                                                    \
  list.set_position(pos);                                                                \
  return out

char* encoder::run_sse2(list_reader& list, char* out, char* limit) {
  DBCODE_RUN_LINES(scan_line_sse2);
}
__attribute__((target("avx2"))) char* encoder::run_avx2(list_reader& list, char* out,
                                                         char* limit) {
  DBCODE_RUN_LINES(scan_line_avx2);
}
#undef DBCODE_RUN_LINES
#endif

void encoder::code_list(list_reader& list, const sink& to, bool wide_vectors) {
  constexpr size_t block = 1 << 17;
  std::vector<char> buffer(block);
  char* const start = buffer.data();
  char* const limit = start + block - entry_room;
  char* out = start;
#if defined(__SSE2__)
  const bool avx2 = wide_vectors && __builtin_cpu_supports("avx2");
#endif
  for (;;) {
#if defined(__SSE2__)
    out = avx2 ? run_avx2(list, out, limit) : run_sse2(list, out, limit);
#endif
    if (out >= limit) {
      to.write(to.context, start, static_cast<size_t>(out - start));
      out = start;
      continue;
    }
    char* path;
    size_t length;
    read_result r = list.next(&path, &length);
    if (r == read_result::end) break;
    if (r != read_result::path) to.warn(to.context, r, path, length);
    out = encode(path, length, out);
  }
  if (out > start) to.write(to.context, start, static_cast<size_t>(out - start));
}

void encoder::encode(const char* path, size_t length, std::string& out) {
  char padded[path_buffer_size + read_slack] = {};
  length = std::min(length, path_buffer_size);
  std::memcpy(padded, path, length);
  char entry[entry_room];
  char* end = encode(padded, length, entry);
  out.append(entry, static_cast<size_t>(end - entry));
}

pair_lister::pair_lister() {
  previous_[0] = ' ';
  previous_length_ = 1;
}

void pair_lister::list(const char* path, size_t length, std::string& out) {
  size_t prefix = common_prefix(path, previous_, std::min(length, previous_length_));
  for (size_t i = prefix; i + 1 < length; i += 2) {
    out.push_back(path[i]);
    out.push_back(path[i + 1]);
    out.push_back('\n');
  }
  std::memcpy(previous_, path, length);
  previous_length_ = length;
}

void report(read_result r, const char* program, const char* text, size_t length) {
  if (r == read_result::null_line) {
    std::fprintf(stderr, "%s: null line in input\n", program);
  } else if (r == read_result::long_line) {
    std::fprintf(stderr, "%s: long line in input; truncating to `%.*s'\n", program,
                 static_cast<int>(length), text);
  }
}

}  // namespace dbcode
