// The caller-owned line buffer and readline, which fills it with one line.
//
// readline takes the bytes of a line straight from the stream's buffer where the
// C library lets it (glibc: the bytes between _IO_read_ptr and _IO_read_end are
// the ones getc would hand out next), which gives the same result as reading the
// characters one by one, only faster: the newline is looked for 64 bytes at a time
// and a short line is copied in one fixed move. A line that runs past the buffered
// bytes is taken piece by piece, the stream refilling its buffer in between; other
// C libraries read character by character. Like the reads of getc_unlocked, these
// do not take the stream's lock.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "txtcore/txtcore.h"

namespace {

// Makes room so that index `needed` can be stored: the size doubles each time the
// text is full, as it would when the characters are stored one by one.
void grow_for(struct linebuffer* lb, long needed) {
  if (needed < lb->size) return;
  long size = lb->size > 0 ? lb->size : 1;
  while (size <= needed) size *= 2;
  lb->buffer = static_cast<char*>(xrealloc(lb->buffer, static_cast<size_t>(size)));
  lb->size = static_cast<int>(size);
}

#ifdef __GLIBC__

#if defined(__SSE2__)
// Bit i is set when p[i] is a newline, for 16 bytes.
inline std::uint64_t newline_mask16(const char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
}
// The same for 64 bytes.
inline std::uint64_t newline_mask64(const char* p) {
  return newline_mask16(p) | newline_mask16(p + 16) << 16 | newline_mask16(p + 32) << 32 |
         newline_mask16(p + 48) << 48;
}
#endif

// The first newline in [p, end), or null.
inline const char* find_newline(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= 64) {
    const std::uint64_t m = newline_mask64(p);
    if (m != 0) return p + __builtin_ctzll(m);
    p += 64;
  }
  while (end - p >= 16) {
    const std::uint64_t m = newline_mask16(p);
    if (m != 0) return p + __builtin_ctzll(m);
    p += 16;
  }
#endif
  return static_cast<const char*>(__builtin_memchr(p, '\n', static_cast<size_t>(end - p)));
}

#endif  // __GLIBC__

// Any line: taken run by run from the stream's buffer, the stream refilling it in
// between, or character by character.
__attribute__((noinline)) struct linebuffer* read_spanning_line(struct linebuffer* lb,
                                                                FILE* stream) {
  long stored = 0;
  bool at_end = false;
  for (;;) {
#ifdef __GLIBC__
    char* ptr = stream->_IO_read_ptr;
    char* end = stream->_IO_read_end;
    if (ptr < end) {
      const char* nl = find_newline(ptr, end);
      const long run = (nl ? nl : end) - ptr;
      // The newline itself (or the next character) also needs a free slot.
      grow_for(lb, stored + run - 1 + (nl ? 1 : 0));
      __builtin_memcpy(lb->buffer + stored, ptr, static_cast<size_t>(run));
      stored += run;
      stream->_IO_read_ptr = ptr + run + (nl ? 1 : 0);
      if (nl) break;
      continue;
    }
#endif
    const int c = getc(stream);
    grow_for(lb, stored);
    if (c == EOF) {
      at_end = true;
      break;
    }
    if (c == '\n') break;
    lb->buffer[stored++] = static_cast<char>(c);
  }
  if (at_end && stored == 0) {
    lb->length = 0;
    return nullptr;
  }
  lb->length = static_cast<int>(stored);
  return lb;
}

}  // namespace

extern "C" void initbuffer(struct linebuffer* lb) {
  lb->size = 200;
  lb->length = 0;
  lb->buffer = static_cast<char*>(xmalloc(200));
}

extern "C" void freebuffer(struct linebuffer* lb) {
  free(lb->buffer);
  free(lb);
}

extern "C" struct linebuffer* readline(struct linebuffer* lb, FILE* stream) {
  if (feof_unlocked(stream)) {
    lb->length = 0;
    return nullptr;
  }
#if defined(__GLIBC__) && defined(__SSE2__)
  // The common case: a line shorter than 64 bytes, wholly in the stream's buffer
  // with 64 bytes to look at. The line is moved with one fixed 64-byte copy (what
  // lies past the line in the text is not part of it).
  char* ptr = stream->_IO_read_ptr;
  if (stream->_IO_read_end - ptr >= 64 && lb->size >= 64) {
    const std::uint64_t m = newline_mask64(ptr);
    // Lines of a file are often as long as the one before: when the newline is
    // where the last line's length says, the next line's start is known before the
    // search above is done, and reading need not wait for it.
    const unsigned long guess = static_cast<unsigned int>(lb->length);
    if (guess < 63 && (m & ((2ULL << guess) - 1)) == 1ULL << guess) {
      __builtin_memcpy(lb->buffer, ptr, 64);
      stream->_IO_read_ptr = ptr + guess + 1;
      // Keeps this path a branch of its own rather than a select on the search.
      __asm__ volatile("" ::: "memory");
      return lb;
    }
    if (m != 0) {
      const long run = __builtin_ctzll(m);
      __builtin_memcpy(lb->buffer, ptr, 64);
      stream->_IO_read_ptr = ptr + run + 1;
      lb->length = static_cast<int>(run);
      return lb;
    }
  }
#endif
  return read_spanning_line(lb, stream);
}
