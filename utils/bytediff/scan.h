// The comparison scans of bytediff. Each finds the first byte where two buffers
// differ; a difference must exist at or before `limit` (the sentinel written after
// the shorter data guarantees one), and up to 63 bytes after it may be read.
#pragma once

#include <cstddef>

namespace bytediff {

size_t first_difference(const unsigned char* a, const unsigned char* b, size_t limit);
// The number of newline bytes in [p, p + n).
long count_newlines(const unsigned char* p, size_t n);

// The widest vector scan this processor runs.
enum class scan_level { generic, avx2, avx512 };
scan_level best_scan_level();

// The first difference and the number of newlines in a before it, in one pass where
// the processor allows (level at most best_scan_level()).
size_t first_difference_counting(const unsigned char* a, const unsigned char* b, size_t limit,
                                 long* newlines, scan_level level);

// The first byte in [0, n) where a and b differ, or n when they are equal there; with
// `newlines` set, the number of newline bytes in a before it too. Nothing past n is
// read, so no sentinel is needed (level at most best_scan_level()).
size_t first_difference_within(const unsigned char* a, const unsigned char* b, size_t n,
                               long* newlines, scan_level level);

}  // namespace bytediff
