// The byte work of sockgate's two relays.
#pragma once

#include <cstddef>

namespace sockgate {

// Turns the session's "switch automatic wrapping on" (ESC [ ? 7 h, and any mix of "?"
// and "7" between "[" and "h") into "switch it off" (the same ending in "l"). The state
// carries over from one block to the next, so a sequence split between two receives is
// still caught.
class wrap_filter {
 public:
  void apply(unsigned char* bytes, std::size_t n);

 private:
  int state_ = 0;  // 0 plain text, 1 after ESC, 2 after ESC [
};

// Whether the table leaves every byte as it is (so translating may be skipped).
bool is_identity(const unsigned char table[256]);

// Replaces every byte b by table[b].
void translate(const unsigned char table[256], unsigned char* bytes, std::size_t n);

// Line feeds from a pipe or file become the carriage returns that Enter gives.
void line_feeds_to_returns(unsigned char* bytes, std::size_t n);

}  // namespace sockgate
