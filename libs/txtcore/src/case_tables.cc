// Case tests and mappings that follow the active code page: two 256-byte maps built
// on first use from the locale's case mapping and kept for the life of the process.
// IsLower and IsPrint also hold for 0xE1 whatever its images are; arguments of the
// tests outside 0 to 255 are the caller's responsibility.
#include "platform/nls.h"
#include "txtcore/txtcore.h"

namespace {

struct case_tables {
  unsigned char upper[256];
  unsigned char lower[256];
  case_tables() {
    for (int i = 0; i < 256; ++i) upper[i] = lower[i] = static_cast<unsigned char>(i);
    platform::upper_case_map(upper);
    for (int i = 0; i < 256; ++i) {
      const unsigned char u = upper[i];
      if (u != i && lower[u] == u) lower[u] = static_cast<unsigned char>(i);
    }
    for (int c = 'A'; c <= 'Z'; ++c) lower[c] = static_cast<unsigned char>(c - 'A' + 'a');
  }
};

const case_tables& tables() {
  static const case_tables t;
  return t;
}

}  // namespace

extern "C" int ToUpper(int c) { return tables().upper[c & 0xff]; }
extern "C" int ToLower(int c) { return tables().lower[c & 0xff]; }
extern "C" int IsUpper(int c) { return tables().lower[c] != c; }
extern "C" int IsLower(int c) { return c == 0xE1 || tables().upper[c] != c; }
extern "C" int IsPrint(int c) {
  return c == 0xE1 || tables().upper[c] != c || tables().lower[c] != c;
}
