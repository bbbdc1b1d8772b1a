#include "utils/bytediff/scan.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Every scan level the processor runs gives the same offset and newline count as a
// plain byte loop, for differences at every position of a few blocks.
TEST(Scan, AllLevelsAgreeWithAByteLoop) {
  std::mt19937 random(7);
  const size_t size = 700, spare = 64 + 4;
  std::vector<unsigned char> a(size + spare), b(size + spare);
  for (size_t i = 0; i < size; ++i) a[i] = b[i] = static_cast<unsigned char>(random() % 4 == 0 ? '\n' : 'a' + random() % 3);
  std::vector<bytediff::scan_level> levels{bytediff::scan_level::generic};
  if (bytediff::best_scan_level() >= bytediff::scan_level::avx2) levels.push_back(bytediff::scan_level::avx2);
  if (bytediff::best_scan_level() >= bytediff::scan_level::avx512) levels.push_back(bytediff::scan_level::avx512);

  for (size_t at = 0; at < size; ++at) {
    std::vector<unsigned char> c = b;
    c[at] = static_cast<unsigned char>(~c[at]);
    long want_lines = 0;
    for (size_t i = 0; i < at; ++i) want_lines += a[i] == '\n';
    EXPECT_EQ(bytediff::first_difference(a.data(), c.data(), size), at);
    for (bytediff::scan_level level : levels) {
      long lines = -1;
      ASSERT_EQ(bytediff::first_difference_counting(a.data(), c.data(), size, &lines, level), at)
          << static_cast<int>(level);
      ASSERT_EQ(lines, want_lines) << at << " " << static_cast<int>(level);
      // The bounded scan, over exactly the bytes given: the difference when it lies
      // inside, else the length.
      for (size_t n : {at, at + 1, size}) {
        lines = -1;
        size_t want = n > at ? at : n;
        long want_n = 0;
        for (size_t i = 0; i < want; ++i) want_n += a[i] == '\n';
        ASSERT_EQ(bytediff::first_difference_within(a.data(), c.data(), n, &lines, level), want)
            << at << " " << n << " " << static_cast<int>(level);
        ASSERT_EQ(lines, want_n) << at << " " << n;
        ASSERT_EQ(bytediff::first_difference_within(a.data(), c.data(), n, nullptr, level), want);
      }
    }
  }
  EXPECT_EQ(bytediff::count_newlines(a.data(), size),
            static_cast<long>(std::count(a.begin(), a.begin() + size, '\n')));
}

}  // namespace
