// Comparison of byte blocks ignoring ASCII case (the case tables are not used).
#include "txtcore/txtcore.h"

extern "C" int memcasecmp(const void* a, const void* b, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(a);
  const unsigned char* q = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < n; ++i) {
    unsigned x = p[i], y = q[i];
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return static_cast<int>(x) - static_cast<int>(y);
  }
  return 0;
}
