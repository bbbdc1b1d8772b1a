#include "os2tools/sockgate/relay.h"

#include <cstring>

namespace sockgate {

void wrap_filter::apply(unsigned char* bytes, std::size_t n) {
  int state = state_;
  for (std::size_t i = 0; i < n; ++i) {
    if (state == 0) {
      // Plain text: on to the next ESC at once.
      auto* esc = static_cast<unsigned char*>(std::memchr(bytes + i, 27, n - i));
      if (!esc) break;
      i = static_cast<std::size_t>(esc - bytes);
    }
    unsigned char c = bytes[i];
    switch (state) {
      case 0:
        if (c == 27) state = 1;
        break;
      case 1:
        state = c == '[' ? 2 : 0;
        break;
      default:
        if (c == '?' || c == '7') break;
        if (c == 'h') bytes[i] = 'l';
        state = 0;
        break;
    }
  }
  state_ = state;
}

bool is_identity(const unsigned char table[256]) {
  for (int c = 0; c < 256; ++c)
    if (table[c] != c) return false;
  return true;
}

void translate(const unsigned char table[256], unsigned char* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) bytes[i] = table[bytes[i]];
}

void line_feeds_to_returns(unsigned char* bytes, std::size_t n) {
  unsigned char* end = bytes + n;
  for (unsigned char* p = bytes; (p = static_cast<unsigned char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))));)
    *p++ = '\r';
}

}  // namespace sockgate
