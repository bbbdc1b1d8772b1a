#include "utils/bytediff/scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace bytediff {

namespace {

std::uint32_t load32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

// The offset of the first byte where a and b differ. A difference must exist at or
// before `limit` (the sentinel guarantees one at the shorter length). Large equal
// stretches go through memcmp; the differing stretch is then narrowed down four bytes
// at a time, then byte by byte.
size_t first_difference(const unsigned char* a, const unsigned char* b, size_t limit) {
  constexpr size_t chunk = 4096;
  size_t i = 0;
  size_t end = limit + 1;  // the sentinel position is included
  while (end - i > chunk && std::memcmp(a + i, b + i, chunk) == 0) i += chunk;
  while (i + 4 <= end && load32(a + i) == load32(b + i)) i += 4;
  while (a[i] == b[i]) ++i;
  return i;
}

// The number of newline bytes in [p, p + n), sixteen bytes at a time.
long count_newlines(const unsigned char* p, size_t n) {
  typedef unsigned char bytes16 __attribute__((vector_size(16)));
  long total = 0;
  size_t i = 0;
  const bytes16 newline = {'\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n',
                           '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n'};
  while (n - i >= 16) {
    // Each lane counts up to 255 matches before the lanes are added up.
    bytes16 lanes = {};
    size_t rounds = std::min<size_t>((n - i) / 16, 255);
    for (size_t r = 0; r < rounds; ++r, i += 16) {
      bytes16 v;
      std::memcpy(&v, p + i, 16);
      lanes -= reinterpret_cast<bytes16>(v == newline);
    }
    for (int k = 0; k < 16; ++k) total += lanes[k];
  }
  for (; i < n; ++i) total += p[i] == '\n';
  return total;
}

#if defined(__x86_64__)
// First-difference mode on processors with AVX2: finds the first differing byte in
// [0, n) and counts the newlines before it in the same pass, 32 bytes at a time
// while whole vectors fit, then byte by byte.
__attribute__((target("avx2,popcnt"))) size_t first_difference_within_avx2(
    const unsigned char* a, const unsigned char* b, size_t n, long* newlines) {
  const __m256i nl = _mm256_set1_epi8('\n');
  long count = 0;
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    unsigned same = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, y)));
    unsigned lines = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, nl)));
    if (same != 0xFFFFFFFFu) {
      unsigned at = static_cast<unsigned>(__builtin_ctz(~same));
      unsigned before = at == 0 ? 0u : lines & (0xFFFFFFFFu >> (32 - at));
      *newlines = count + __builtin_popcount(before);
      return i + at;
    }
    count += __builtin_popcount(lines);
  }
  for (; i < n && a[i] == b[i]; ++i) count += a[i] == '\n';
  *newlines = count;
  return i;
}

// The same, 64 bytes at a time, on processors with AVX-512BW.
__attribute__((target("avx512f,avx512bw,popcnt"))) size_t first_difference_within_avx512(
    const unsigned char* a, const unsigned char* b, size_t n, long* newlines) {
  const __m512i nl = _mm512_set1_epi8('\n');
  long count = 0;
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    __m512i x = _mm512_loadu_si512(a + i);
    __m512i y = _mm512_loadu_si512(b + i);
    unsigned long long differ = _mm512_cmpneq_epi8_mask(x, y);
    unsigned long long lines = _mm512_cmpeq_epi8_mask(x, nl);
    if (differ) {
      unsigned at = static_cast<unsigned>(__builtin_ctzll(differ));
      unsigned long long before = at == 0 ? 0ull : lines & (~0ull >> (64 - at));
      *newlines = count + __builtin_popcountll(before);
      return i + at;
    }
    count += __builtin_popcountll(lines);
  }
  for (; i < n && a[i] == b[i]; ++i) count += a[i] == '\n';
  *newlines = count;
  return i;
}
#endif

size_t first_difference_within(const unsigned char* a, const unsigned char* b, size_t n,
                               long* newlines, scan_level level) {
  if (newlines) {
    switch (level) {
#if defined(__x86_64__)
      case scan_level::avx512: return first_difference_within_avx512(a, b, n, newlines);
      case scan_level::avx2: return first_difference_within_avx2(a, b, n, newlines);
#endif
      default: break;
    }
  }
  // Equal stretches go through memcmp, the differing one is narrowed down by bytes.
  constexpr size_t chunk = 4096;
  size_t i = 0;
  while (n - i >= chunk && std::memcmp(a + i, b + i, chunk) == 0) i += chunk;
  if (n - i < chunk && std::memcmp(a + i, b + i, n - i) == 0) i = n;
  size_t end = std::min(n, i + chunk);
  while (i < end && a[i] == b[i]) ++i;
  if (newlines) *newlines = count_newlines(a, i);
  return i;
}

size_t first_difference_counting_generic(const unsigned char* a, const unsigned char* b,
                                         size_t limit, long* newlines) {
  size_t offset = first_difference(a, b, limit);
  *newlines = count_newlines(a, offset);
  return offset;
}

scan_level best_scan_level() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("popcnt")) return scan_level::avx512;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) return scan_level::avx2;
#endif
  return scan_level::generic;
}

size_t first_difference_counting(const unsigned char* a, const unsigned char* b, size_t limit,
                                 long* newlines, scan_level level) {
  switch (level) {
#if defined(__x86_64__)
    // A difference lies at or before the limit: the vector loop never runs out.
    case scan_level::avx512: return first_difference_within_avx512(a, b, SIZE_MAX, newlines);
    case scan_level::avx2: return first_difference_within_avx2(a, b, SIZE_MAX, newlines);
#endif
    default: return first_difference_counting_generic(a, b, limit, newlines);
  }
}

}  // namespace bytediff
