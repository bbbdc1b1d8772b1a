#include <stdio.h>

#include <string>

#include <gtest/gtest.h>

#include "txtcore/txtcore.h"

namespace {

std::string hex(const unsigned char* d) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; ++i) {
    s += digits[d[i] >> 4];
    s += digits[d[i] & 15];
  }
  return s;
}

std::string digest_of_buffer(const std::string& data) {
  unsigned char d[16];
  EXPECT_EQ(md5_buffer(data.data(), data.size(), d), d);
  return hex(d);
}

std::string digest_of_stream(const std::string& data) {
  FILE* f = tmpfile();
  fwrite(data.data(), 1, data.size(), f);
  rewind(f);
  unsigned char d[16];
  EXPECT_EQ(md5_stream(f, d), 0);
  fclose(f);
  return hex(d);
}

TEST(Md5, Rfc1321Vectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, digest] : vectors) {
    EXPECT_EQ(digest_of_buffer(text), digest) << text;
    EXPECT_EQ(digest_of_stream(text), digest) << text;
  }
}

TEST(Md5, BufferAndStreamAgreeAcrossPaddingAndBlockBoundaries) {
  for (size_t len : {55u, 56u, 63u, 64u, 65u, 4095u, 4096u, 4097u, 10000u}) {
    std::string data;
    for (size_t i = 0; i < len; ++i) data += static_cast<char>('a' + i % 26);
    EXPECT_EQ(digest_of_buffer(data), digest_of_stream(data)) << len;
  }
  // 56 zero bytes: the padding spills into a second block.
  EXPECT_EQ(digest_of_buffer(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
}

TEST(Md5, StreamReadErrorGivesOne) {
  FILE* f = fopen("/dev/null", "w");  // reading a write-only stream fails
  unsigned char d[16];
  EXPECT_EQ(md5_stream(f, d), 1);
  fclose(f);
}

}  // namespace
