#include "os2tools/sockgate/relay.h"

#include <gtest/gtest.h>

#include <string>

namespace sockgate {
namespace {

std::string filtered(wrap_filter& f, std::string s) {
  f.apply(reinterpret_cast<unsigned char*>(s.data()), s.size());
  return s;
}

TEST(SockgateWrapFilter, SwitchesWrappingOff) {
  struct {
    std::string in, out;
  } cases[] = {
      {"a\x1b[?7hb", "a\x1b[?7lb"},
      {"\x1b[?7?7h", "\x1b[?7?7l"},
      {"\x1b[h", "\x1b[l"},
      {"\x1b[?25h", "\x1b[?25h"},  // other modes pass
      {"\x1b[4h", "\x1b[4h"},
      {"\x1b\x1b[?7h", "\x1b\x1b[?7h"},  // a second ESC right after the first starts nothing
      {"h\x1b?7h", "h\x1b?7h"},
      {"\x1b[?7h and \x1b[7h", "\x1b[?7l and \x1b[7l"},
  };
  for (const auto& c : cases) {
    wrap_filter f;
    EXPECT_EQ(filtered(f, c.in), c.out);
  }
}

TEST(SockgateWrapFilter, StateCarriesAcrossBlocks) {
  const std::string in = "x\x1b[?7hy", out = "x\x1b[?7ly";
  for (std::size_t cut = 0; cut <= in.size(); ++cut) {
    wrap_filter f;
    std::string first = filtered(f, in.substr(0, cut));
    EXPECT_EQ(first + filtered(f, in.substr(cut)), out) << cut;
  }
}

TEST(SockgateRelay, LineFeedsAndTables) {
  std::string s = "a\nb\r\n";
  line_feeds_to_returns(reinterpret_cast<unsigned char*>(s.data()), s.size());
  EXPECT_EQ(s, "a\rb\r\r");
  unsigned char table[256];
  for (int c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(255 - c);
  unsigned char bytes[] = {0, 1, 255};
  translate(table, bytes, 3);
  EXPECT_EQ(bytes[0], 255);
  EXPECT_EQ(bytes[1], 254);
  EXPECT_EQ(bytes[2], 0);
  EXPECT_FALSE(is_identity(table));
  for (int c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(c);
  EXPECT_TRUE(is_identity(table));
}

}  // namespace
}  // namespace sockgate
