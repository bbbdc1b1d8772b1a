// Builds LX module files for the dllwalk tests and benchmark: an optional "MZ" stub
// in front of the new header, the header fields dllwalk reads, and the import module
// table (a length byte and the name for each entry).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lxfixture {

struct lx_options {
  bool stub = true;              // an "MZ" stub pointing at the new header
  std::string signature = "LX";  // the new-header signature
  std::uint16_t byte_order = 0;  // byte and word order (0: little-endian)
  // The import table's offset from the new header and its entry count; by default
  // the table follows the header and the count is the number of names.
  std::int64_t table_offset = -1;
  std::int64_t count = -1;
};

inline void put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i) & 0xff);
}

inline std::string lx_module(const std::vector<std::string>& imports, const lx_options& o = {}) {
  const std::size_t header = o.stub ? 0x40 : 0;
  const std::size_t header_size = 0xb0;
  std::string b(header + header_size, '\0');
  if (o.stub) {
    b[0] = 'M';
    b[1] = 'Z';
    put32(b, 0x3c, static_cast<std::uint32_t>(header));
  }
  b.replace(header, 2, o.signature.substr(0, 2));
  b[header + 2] = static_cast<char>(o.byte_order & 0xff);
  b[header + 3] = static_cast<char>(o.byte_order >> 8);
  put32(b, header + 0x70,
        static_cast<std::uint32_t>(o.table_offset >= 0 ? o.table_offset : header_size));
  put32(b, header + 0x74,
        static_cast<std::uint32_t>(o.count >= 0 ? o.count
                                                : static_cast<std::int64_t>(imports.size())));
  for (const std::string& name : imports) {
    b += static_cast<char>(name.size());
    b += name;
  }
  return b;
}

}  // namespace lxfixture
