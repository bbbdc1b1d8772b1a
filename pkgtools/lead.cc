#include "pkgtools/lead.h"

#include <errno.h>
#include <string.h>

namespace pkgtools {

namespace {

enum class fill_result { complete, short_input, failed };

fill_result fill(const read_function& read, unsigned char* buffer, std::size_t size,
                 int* error) {
  while (size > 0) {
    long n = read(buffer, size);
    if (n < 0) {
      *error = errno;
      return fill_result::failed;
    }
    if (n == 0) return fill_result::short_input;
    buffer += n;
    size -= static_cast<std::size_t>(n);
  }
  return fill_result::complete;
}

std::string read_error_text(int error) { return std::string("read error: ") + strerror(error); }

std::uint32_t big_endian_32(const unsigned char* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

std::string read_lead(const read_function& read, package_lead& lead) {
  int error = 0;
  switch (fill(read, lead.bytes, lead_size, &error)) {
    case fill_result::failed: return read_error_text(error);
    case fill_result::short_input: return "not a package: the lead is incomplete";
    case fill_result::complete: break;
  }
  static const unsigned char magic[4] = {0xed, 0xab, 0xee, 0xdb};
  if (memcmp(lead.bytes, magic, sizeof magic) != 0) return "not a package: bad lead magic";
  return {};
}

std::string skip_signature(const read_function& read, int signature_type, std::uint64_t* bytes) {
  if (bytes) *bytes = 0;
  if (signature_type == signature_none) return {};
  if (signature_type != signature_header)
    return "unsupported signature type " + std::to_string(signature_type);

  int error = 0;
  unsigned char intro[16];
  switch (fill(read, intro, sizeof intro, &error)) {
    case fill_result::failed: return read_error_text(error);
    case fill_result::short_input: return "damaged package: the signature runs past the end";
    case fill_result::complete: break;
  }
  static const unsigned char magic[4] = {0x8e, 0xad, 0xe8, 0x01};
  if (memcmp(intro, magic, sizeof magic) != 0) return "damaged package: bad signature magic";
  std::uint32_t entries = big_endian_32(intro + 8);
  std::uint32_t data = big_endian_32(intro + 12);
  if (entries > max_index_entries || data > max_data_bytes)
    return "damaged package: the signature's index or data is too large";

  std::uint64_t rest = std::uint64_t(entries) * 16 + data;
  std::uint64_t section = sizeof intro + rest;
  rest += (8 - section % 8) % 8;
  unsigned char scratch[8192];
  while (rest > 0) {
    std::size_t chunk = rest < sizeof scratch ? static_cast<std::size_t>(rest) : sizeof scratch;
    switch (fill(read, scratch, chunk, &error)) {
      case fill_result::failed: return read_error_text(error);
      case fill_result::short_input: return "damaged package: the signature runs past the end";
      case fill_result::complete: break;
    }
    rest -= chunk;
  }
  if (bytes) *bytes = section + (8 - section % 8) % 8;
  return {};
}

}  // namespace pkgtools
