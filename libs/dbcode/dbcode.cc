#include "libs/dbcode/dbcode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "platform/filemap.h"
#include "platform/files.h"
#include "platform/io.h"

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
// The fast loop's scans, one set for each instruction set, each over the 64 bytes at
// p (or a and b): odd_mask gives a bit for each byte that is not a printable ASCII
// character (newlines among them), differ_mask a bit for each byte where a and b
// differ.
//
// For odd_mask without unsigned compares: after adding 1, exactly the bytes outside
// 0x20..0x7E are below 0x21 as signed numbers, so subtracting 0x21 with saturation
// sets their sign bit.
inline __attribute__((always_inline)) std::uint64_t odd_mask_sse2(const char* p) {
  const __m128i one = _mm_set1_epi8(1), bound = _mm_set1_epi8(0x21);
  std::uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_subs_epi8(_mm_add_epi8(v, one), bound)));
    mask |= static_cast<std::uint64_t>(bits) << (16 * k);
  }
  return mask;
}

inline __attribute__((always_inline)) std::uint64_t differ_mask_sse2(const char* a, const char* b) {
  std::uint64_t same = 0;
  for (int k = 0; k < 4; ++k) {
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * k)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k)))));
    same |= static_cast<std::uint64_t>(bits) << (16 * k);
  }
  return ~same;
}

inline __attribute__((always_inline, target("avx2"))) std::uint64_t odd_mask_avx2(const char* p) {
  const __m256i one = _mm256_set1_epi8(1), bound = _mm256_set1_epi8(0x21);
  __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  std::uint32_t l = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_subs_epi8(_mm256_add_epi8(lo, one), bound)));
  std::uint32_t h = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_subs_epi8(_mm256_add_epi8(hi, one), bound)));
  return l | static_cast<std::uint64_t>(h) << 32;
}

inline __attribute__((always_inline, target("avx2"))) std::uint64_t differ_mask_avx2(const char* a,
                                                                                     const char* b) {
  std::uint32_t lo = static_cast<std::uint32_t>(_mm256_movemask_epi8(
      _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)))));
  std::uint32_t hi = static_cast<std::uint32_t>(_mm256_movemask_epi8(
      _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 32)),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 32)))));
  return ~(lo | static_cast<std::uint64_t>(hi) << 32);
}

#define DBCODE_AVX512 "avx512f,avx512bw,bmi,bmi2"
inline __attribute__((always_inline, target(DBCODE_AVX512))) std::uint64_t odd_mask_avx512(
    const char* p) {
  __m512i v = _mm512_sub_epi8(_mm512_loadu_si512(p), _mm512_set1_epi8(0x20));
  return _cvtmask64_u64(_mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(0x5F)));
}

inline __attribute__((always_inline, target(DBCODE_AVX512))) std::uint64_t differ_mask_avx512(
    const char* a, const char* b) {
  return _cvtmask64_u64(_mm512_cmpneq_epi8_mask(_mm512_loadu_si512(a), _mm512_loadu_si512(b)));
}
#endif

// The number of equal characters at the start of a and b, up to n.
size_t common_prefix(const char* a, const char* b, size_t n) {
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

}  // namespace

// Reads go to a page-aligned block, which the system fills fastest. The read_slack
// bytes after the data are always zero: a scan for the end of a line stops at the
// first, and the scans never see bytes that were not written.
list_reader::list_reader(int fd)
    : fd_(fd), buffer_(new char[chunk_size + read_slack + page_size]) {
  std::uintptr_t at = reinterpret_cast<std::uintptr_t>(buffer_.get());
  base_ = buffer_.get() + ((page_size - at % page_size) % page_size);
  pos_ = end_ = base_;
  std::memset(end_, 0, read_slack);
  if (platform::descriptor_is_regular_file(fd) && !map_file())
    ahead_ = std::make_unique<platform::read_ahead>(fd, chunk_size, 0, read_slack);
}

// Mapping spares the copy out of the system's cache that reading costs, and the
// hand-over of blocks between threads that overlapping that copy costs; below a few
// blocks it is not worth a mapping.
bool list_reader::map_file() {
  constexpr size_t tail_room = page_size;
  struct stat st;
  if (platform::descriptor_status(fd_, &st) != 0) return false;
  const std::int64_t at = platform::seek_descriptor(fd_, 0, SEEK_CUR);
  if (at < 0 || st.st_size - at < static_cast<std::int64_t>(4 * chunk_size)) return false;
  const std::int64_t start = at - at % static_cast<std::int64_t>(page_size);
  const size_t length = static_cast<size_t>(st.st_size - start);
  void* m = platform::map_file(fd_, start, length, platform::mapping_access::private_writable);
  if (!m) return false;
  platform::advise_pages(m, length, platform::page_use::sequential);
  map_ = static_cast<char*>(m);
  map_size_ = length;
  map_end_ = st.st_size;
  char* data = map_ + (at - start);
  char* cut = map_ + length - tail_room;
  tail_size_ = tail_room;
  std::memcpy(base_, cut, tail_room);
  *cut = '\0';
  pos_ = data;
  end_ = cut;
  return true;
}

void list_reader::release(const char* from, const char* to) const {
  // Only the pages wholly inside the block go back: the page of the NUL after it is
  // this mapping's own.
  if (map_ && from < to) platform::advise_pages(from, static_cast<size_t>(to - from), platform::page_use::give_back);
}

list_reader::~list_reader() {
  if (!map_) return;
  platform::unmap_file(map_, map_size_);
  platform::seek_descriptor(fd_, map_end_, SEEK_SET);  // as if the whole file had been read
}

list_reader::list_reader(const char* data, size_t size)
    : buffer_(new char[size + read_slack]), eof_(true) {
  if (size) std::memcpy(buffer_.get(), data, size);
  base_ = pos_ = buffer_.get();
  end_ = pos_ + size;
  std::memset(end_, 0, read_slack);
}

bool list_reader::refill() {
  if (eof_) return false;
  if (map_) {
    eof_ = tail_size_ == 0;
    pos_ = base_;
    end_ = base_ + tail_size_;
    tail_size_ = 0;
    std::memset(end_, 0, read_slack);
    return !eof_;
  }
  if (ahead_) {
    if (holding_block_) ahead_->give_back();  // everything in it was read
    const platform::read_ahead::block b = ahead_->take();
    holding_block_ = true;
    // A read error ends the list; the error is kept for the caller.
    eof_ = b.got <= 0;
    if (b.got < 0) error_ = b.error;
    pos_ = b.data;
    end_ = pos_ + (eof_ ? 0 : b.got);
    std::memset(end_, 0, read_slack);
    return !eof_;
  }
  for (;;) {
    ssize_t n = platform::read_some(fd_, base_, chunk_size);
    if (n <= 0) {
      // A read error ends the list; the error is kept for the caller.
      if (n < 0) error_ = errno;
      eof_ = true;
      pos_ = end_ = base_;
      std::memset(end_, 0, read_slack);
      return false;
    }
    pos_ = base_;
    end_ = pos_ + n;
    std::memset(end_, 0, read_slack);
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
  for (size_t w = 0; w < pair_count; ++w) pairs_[w] = static_cast<std::uint16_t>(w);
  bool seen[96][96] = {};
  for (size_t i = 0; i + 1 < table_size && table[i] && table[i + 1]; ++i) {
    unsigned char a = table[i], b = table[i + 1];
    if (a < 0x20 || a >= 0x80 || b < 0x20 || b >= 0x80 || seen[a - 0x20][b - 0x20]) continue;
    seen[a - 0x20][b - 0x20] = true;
    if (i % 2 == 0) pairs_[a | b << 8] = static_cast<std::uint16_t>(0x80 + i / 2);
  }
  std::memset(buffers_, 0, sizeof buffers_);
  buffers_[0][0] = ' ';
  buffers_[0][1] = '\n';
  previous_ = buffers_[0];
  previous_length_ = 1;
}

namespace {

// The entry of a cleaned path: the change of the prefix length against the previous
// entry's, then the characters after the prefix, [p, end), coded by pairs. The byte
// at end may be read, and up to two bytes after the entry written.
inline __attribute__((always_inline)) char* write_prefix_change(int d, char* out) {
  if (d >= -14 && d <= 14) {
    *out = static_cast<char>(d + 14);
    return out + 1;
  }
  std::uint32_t v = static_cast<std::uint32_t>(d + 14);
  out[0] = static_cast<char>(escape_byte);
  out[1] = static_cast<char>(v & 0xFF);
  out[2] = static_cast<char>((v >> 8) & 0xFF);
  out[3] = static_cast<char>((v >> 16) & 0xFF);
  out[4] = static_cast<char>((v >> 24) & 0xFF);
  return out + 5;
}

inline __attribute__((always_inline)) char* write_suffix(const std::uint16_t* pairs, const char* p,
                                                         const char* end, char* out) {
  for (; p + 1 < end; p += 2) {
    // Both bytes are stored either way; a code keeps only the first.
    std::uint16_t pair;
    std::memcpy(&pair, p, 2);
    std::uint16_t v = pairs[pair];
    std::memcpy(out, &v, 2);
    // One byte for a code, two for a literal pair (0x2020 and up), without a branch.
    out += 1 + ((v + 0xFF00u) >> 16);
  }
  // A last single character; the byte stored otherwise (the one at end) is not
  // counted.
  *out = *p;
  return out + (p < end);
}

}  // namespace

char* encoder::encode(const char* raw, size_t length, char* out) {
  char* path = spare();
  size_t prefix =
      clean_and_compare(raw, length, path, previous_, std::min(length, previous_length_));
  path[length] = '\n';
  out = write_prefix_change(static_cast<int>(prefix) - previous_prefix_, out);
  out = write_suffix(pairs_, path + prefix, path + length, out);
  previous_ = path;
  previous_length_ = length;
  previous_prefix_ = static_cast<int>(prefix);
  return out;
}

encoder::encoder(const encoder& source, int) {
  std::memcpy(pairs_, source.pairs_, sizeof pairs_);
  std::memset(buffers_, 0, sizeof buffers_);
  previous_ = buffers_[0];
  previous_length_ = 0;
}

void encoder::keep_previous() {
  if (previous_ == buffers_[0] || previous_ == buffers_[1]) return;
  std::memcpy(buffers_[0], previous_, previous_length_);
  buffers_[0][previous_length_] = '\n';
  previous_ = buffers_[0];
}

#if defined(__SSE2__)
// The common case: a line of printable ASCII characters up to its newline, whole in
// the buffer. Such lines are found from a bit mask of the bytes that are not printable
// (newlines among them), a block at a time, and compared with the previous path where
// they lie. The reader keeps a NUL after its data, so the scan always stops there.
//
// The previous path is followed by a newline too, in the buffer and in buffers_, and
// neither path has one before its end: so the paths first differ within the shorter
// one or at its end, unless they are equal, and the prefix is the first difference,
// at most the length of the path.
//
// The loop is written out for each instruction set so that the scans are inlined with
// their own target, and it keeps the state in locals: every store through `out`
// might otherwise change the members, which would then be read again for each line.
#define DBCODE_RUN_LINES(odd_mask, differ_mask)                                         \
  const char* previous = previous_;                                                      \
  int previous_prefix = previous_prefix_;                                                \
  char* pos = *cursor;                                                                   \
  char* block = pos;                                                                     \
  std::uint64_t odd = odd_mask(block);                                                   \
  while (out < limit) {                                                                  \
    while (odd == 0) {                                                                   \
      block += read_slack;                                                               \
      odd = odd_mask(block);                                                             \
    }                                                                                    \
    char* at = block + __builtin_ctzll(odd);                                             \
    size_t length = static_cast<size_t>(at - pos);                                       \
    if (*at != '\n' || length >= max_read || at >= stop) break;                          \
    odd &= odd - 1;                                                                      \
    size_t prefix = 0;                                                                   \
    for (std::uint64_t differ;; prefix += read_slack) {                                  \
      differ = differ_mask(pos + prefix, previous + prefix);                             \
      if (differ) {                                                                      \
        prefix += static_cast<size_t>(__builtin_ctzll(differ));                          \
        break;                                                                           \
      }                                                                                  \
      if (prefix + read_slack > length) {                                                \
        prefix = length; /* equal up to and past the end */                              \
        break;                                                                           \
      }                                                                                  \
    }                                                                                    \
    prefix = std::min(prefix, length);                                                   \
    out = write_prefix_change(static_cast<int>(prefix) - previous_prefix, out);          \
    out = write_suffix(pairs_, pos + prefix, at, out);                                   \
    previous = pos;                                                                      \
    previous_prefix = static_cast<int>(prefix);                                          \
    pos = at + 1;                                                                        \
  }                                                                                      \
  if (previous != previous_) {                                                           \
    previous_ = previous;                                                                \
    previous_length_ = static_cast<size_t>(pos - 1 - previous);                          \
    previous_prefix_ = previous_prefix;                                                  \
  }                                                                                      \
  *cursor = pos;                                                                         \
  return out

char* encoder::run_sse2(char** cursor, const char* stop, char* out, char* limit) {
  DBCODE_RUN_LINES(odd_mask_sse2, differ_mask_sse2);
}
__attribute__((target("avx2"))) char* encoder::run_avx2(char** cursor, const char* stop,
                                                         char* out, char* limit) {
  DBCODE_RUN_LINES(odd_mask_avx2, differ_mask_avx2);
}
__attribute__((target(DBCODE_AVX512))) char* encoder::run_avx512(char** cursor,
                                                                  const char* stop, char* out,
                                                                  char* limit) {
  DBCODE_RUN_LINES(odd_mask_avx512, differ_mask_avx512);
}
#undef DBCODE_RUN_LINES
#undef DBCODE_AVX512

char* encoder::run(vectors use, char** cursor, const char* stop, char* out, char* limit) {
  return use == vectors::avx512 ? run_avx512(cursor, stop, out, limit)
         : use == vectors::avx2 ? run_avx2(cursor, stop, out, limit)
                                : run_sse2(cursor, stop, out, limit);
}

namespace {

// The length of the plain line (printable ASCII characters, shorter than a read)
// that ends at the newline `end`, or -1 when it is not one or starts before `first`.
long plain_line_before(const char* first, const char* end) {
  const char* p = end;
  while (p > first && p[-1] != '\n') {
    --p;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c > 0x7E || end - p >= static_cast<long>(max_read)) return -1;
  }
  if (p == first) return -1;  // the line before it is needed too
  return end - p;
}

}  // namespace

void encoder::code_pieces(list_reader& list, const sink& to, vectors use) {
  constexpr size_t smallest_piece = 4u << 20;
  char* const first = list.position();
  char* const data_end = list.data_end();
  const size_t size = static_cast<size_t>(data_end - first);
  size_t count = std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), 4,
                                   size / smallest_piece});
  if (count < 2) return;

  struct piece {
    char* start;
    char* stop;
    std::unique_ptr<encoder> coder;
    std::unique_ptr<char[]> out;  // not zero-filled: only what was coded is used
    size_t room = 0;
    char* cursor = nullptr;  // where its fast loop stopped
    size_t used = 0;
    bool whole = false;
  };
  std::vector<piece> pieces(count);
  // Each piece but the first starts after a newline, with the plain line before it
  // as its previous path; the last ends after the last newline.
  char* last_newline = static_cast<char*>(memrchr(first, '\n', size));
  if (!last_newline) return;
  size_t made = 0;
  for (size_t i = 0; i < count; ++i) {
    piece& p = pieces[made];
    p.start = i == 0 ? first : nullptr;
    if (i > 0) {
      char* from = first + size / count * i;
      if (from >= last_newline) break;
      char* nl = static_cast<char*>(std::memchr(from, '\n', static_cast<size_t>(last_newline - from)));
      if (!nl || nl <= pieces[made - 1].start) break;
      const long length = plain_line_before(first, nl);
      const long before = length < 0 ? -1 : plain_line_before(first, nl - length - 1);
      if (before < 0) continue;
      p.start = nl + 1;
      std::unique_ptr<encoder> coder(new encoder(*this, 0));
      const char* previous = nl - length;
      const char* older = previous - 1 - before;
      size_t prefix = 0;
      while (prefix < static_cast<size_t>(length) && previous[prefix] == older[prefix]) ++prefix;
      coder->previous_ = previous;
      coder->previous_length_ = static_cast<size_t>(length);
      coder->previous_prefix_ = static_cast<int>(prefix);
      p.coder = std::move(coder);
    }
    if (made > 0) pieces[made - 1].stop = p.start;
    ++made;
  }
  pieces.resize(made);
  pieces.back().stop = last_newline + 1;

  auto work = [use, &list](piece& p, encoder& coder) {
    char*& cursor = p.cursor;
    cursor = p.start;
    // Front coding usually leaves a few bytes a line: start with an eighth of the
    // piece and grow when needed.
    p.room = static_cast<size_t>(p.stop - p.start) / 8 + 2 * entry_room;
    p.out.reset(new char[p.room]);
    for (;;) {
      char* out = p.out.get() + p.used;
      char* limit = p.out.get() + p.room - entry_room;
      p.used = static_cast<size_t>(coder.run(use, &cursor, p.stop, out, limit) - p.out.get());
      if (cursor == p.stop) {
        p.whole = true;
        list.release(p.start, p.stop);
        return;
      }
      if (p.out.get() + p.used < limit) return;  // a line the fast loop does not take
      std::unique_ptr<char[]> larger(new char[p.room * 2]);
      std::memcpy(larger.get(), p.out.get(), p.used);
      p.out = std::move(larger);
      p.room *= 2;
    }
  };
  // Pieces that no thread could be started for are coded here after the first.
  std::vector<std::thread> helpers;
  size_t started = 1;
  try {
    for (; started < pieces.size(); ++started)
      helpers.emplace_back(work, std::ref(pieces[started]), std::ref(*pieces[started].coder));
  } catch (const std::system_error&) {
  }
  work(pieces[0], *this);
  for (size_t i = started; i < pieces.size(); ++i) work(pieces[i], *pieces[i].coder);
  for (std::thread& t : helpers) t.join();

  // The first piece went on from this coder's state, and each later one from the
  // state its predecessor ends in when that was coded whole. A piece that was not
  // is written up to where its fast loop stopped, and the ordinary loop goes on there.
  for (size_t i = 0; i < pieces.size(); ++i) {
    piece& p = pieces[i];
    if (i > 0) {
      previous_ = p.coder->previous_;
      previous_length_ = p.coder->previous_length_;
      previous_prefix_ = p.coder->previous_prefix_;
    }
    if (p.used) to.write(to.context, p.out.get(), p.used);
    list.set_position(p.cursor);
    if (!p.whole) break;
  }
}
#endif

void encoder::code_list(list_reader& list, const sink& to, bool wide_vectors) {
  code_list(list, to, wide_vectors ? vectors::avx512 : vectors::sse2);
}

void encoder::code_list(list_reader& list, const sink& to, vectors widest) {
  constexpr size_t block = 1 << 17;
  std::unique_ptr<char[]> buffer(new char[block]);  // written before it is sent
  char* const start = buffer.get();
  char* const limit = start + block - entry_room;
  char* out = start;
#if defined(__SSE2__)
  vectors use = vectors::sse2;
  if (widest >= vectors::avx2 && __builtin_cpu_supports("avx2")) use = vectors::avx2;
  if (widest >= vectors::avx512 && __builtin_cpu_supports("avx512f") &&
      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("bmi") &&
      __builtin_cpu_supports("bmi2"))
    use = vectors::avx512;
#else
  (void)widest;
#endif
#if defined(__SSE2__)
  code_pieces(list, to, use);
#endif
  for (;;) {
#if defined(__SSE2__)
    char* cursor = list.position();
    out = run(use, &cursor, list.data_end(), out, limit);
    list.set_position(cursor);
    keep_previous();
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
