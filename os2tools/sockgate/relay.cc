#include "os2tools/sockgate/relay.h"

namespace sockgate {

void wrap_filter::apply(unsigned char* bytes, std::size_t n) {
  int state = state_;
  for (std::size_t i = 0; i < n; ++i) {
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

void translate(const unsigned char table[256], unsigned char* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) bytes[i] = table[bytes[i]];
}

void line_feeds_to_returns(unsigned char* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (bytes[i] == '\n') bytes[i] = '\r';
}

}  // namespace sockgate
