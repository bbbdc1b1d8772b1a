// The MD5 message digest (RFC 1321) of a buffer or of a stream read to its end.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "txtcore/txtcore.h"

namespace {

struct md5_context {
  uint32_t a = 0x67452301, b = 0xefcdab89, c = 0x98badcfe, d = 0x10325476;
  uint64_t total = 0;  // bytes digested
};

inline uint32_t rotate_left(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

constexpr uint32_t sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};
constexpr int shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// Digests whole 64-byte blocks.
void process_blocks(md5_context& ctx, const unsigned char* data, size_t len) {
  for (size_t off = 0; off + 64 <= len; off += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
      const unsigned char* p = data + off + 4 * i;
      x[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    uint32_t a = ctx.a, b = ctx.b, c = ctx.c, d = ctx.d;
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      const uint32_t next = b + rotate_left(a + f + sines[i] + x[g], shifts[i]);
      a = d;
      d = c;
      c = b;
      b = next;
    }
    ctx.a += a;
    ctx.b += b;
    ctx.c += c;
    ctx.d += d;
  }
  ctx.total += len - len % 64;
}

// Pads and digests the last, partial block (fewer than 64 bytes) and writes the digest.
void finish(md5_context& ctx, const unsigned char* rest, size_t len, void* resblock) {
  unsigned char block[128] = {};
  memcpy(block, rest, len);
  block[len] = 0x80;
  const size_t padded = len < 56 ? 64 : 128;
  const uint64_t bits = (ctx.total + len) * 8;
  for (int i = 0; i < 8; ++i) block[padded - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
  process_blocks(ctx, block, padded);
  unsigned char* out = static_cast<unsigned char*>(resblock);
  const uint32_t words[4] = {ctx.a, ctx.b, ctx.c, ctx.d};
  for (int w = 0; w < 4; ++w)
    for (int i = 0; i < 4; ++i) out[4 * w + i] = static_cast<unsigned char>(words[w] >> (8 * i));
}

}  // namespace

extern "C" void* md5_buffer(const char* buffer, size_t len, void* resblock) {
  md5_context ctx;
  const unsigned char* data = reinterpret_cast<const unsigned char*>(buffer);
  const size_t whole = len - len % 64;
  process_blocks(ctx, data, whole);
  finish(ctx, data + whole, len - whole, resblock);
  return resblock;
}

extern "C" int md5_stream(FILE* stream, void* resblock) {
  constexpr size_t block_size = 4096;
  static_assert(block_size % 64 == 0);
  unsigned char buffer[block_size];
  md5_context ctx;
  for (;;) {
    // Fill the whole block unless the stream ends first.
    size_t sum = 0;
    size_t n;
    do {
      n = fread(buffer + sum, 1, block_size - sum, stream);
      sum += n;
    } while (sum < block_size && n != 0);
    if (n == 0 && ferror(stream)) return 1;
    if (sum < block_size) {
      const size_t whole = sum - sum % 64;
      process_blocks(ctx, buffer, whole);
      finish(ctx, buffer + whole, sum - whole, resblock);
      return 0;
    }
    process_blocks(ctx, buffer, block_size);
  }
}
