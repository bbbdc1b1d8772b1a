// The two sections of a package file that come before its main header: the 96-byte
// lead and the signature. The RPM library reads and writes headers but no longer
// offers readers for these, so they are read here, following the published layout:
//
//   lead       magic ED AB EE DB, major and minor version bytes, 16-bit type, 16-bit
//              architecture, a 66-byte name, 16-bit OS, 16-bit signature type,
//              16 reserved bytes (all numbers big-endian)
//   signature  with signature type 5, a header structure: magic 8E AD E8 01, four
//              reserved bytes, 32-bit index count N, 32-bit data size D, N index
//              entries of 16 bytes and D bytes of data, padded with zeros to a
//              multiple of 8 bytes; with signature type 0 there is none
//
// Everything reads through a caller's read function, so the same code serves the
// library's file handles and plain memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace pkgtools {

inline constexpr std::size_t lead_size = 96;
inline constexpr int signature_none = 0;
inline constexpr int signature_header = 5;
// The largest index and data a header structure may have (as the RPM library allows).
inline constexpr std::uint32_t max_index_entries = 0x0000ffff;
inline constexpr std::uint32_t max_data_bytes = 0x0fffffff;

// The lead as it stands in the file; it is written back as these same bytes.
struct package_lead {
  unsigned char bytes[lead_size] = {};
  int major_version() const { return bytes[4]; }
  int signature_type() const { return bytes[78] << 8 | bytes[79]; }
};

// Reads up to `size` bytes; gives the count read (0 at the end of the input) or -1
// on a read error (errno set).
using read_function = std::function<long(void* buffer, std::size_t size)>;

// Each returns an empty string on success, else what is wrong with the input.
std::string read_lead(const read_function& read, package_lead& lead);
// Reads past the signature that the lead announces; `bytes` (when not null) is the
// size of the section read, padding included.
std::string skip_signature(const read_function& read, int signature_type,
                           std::uint64_t* bytes = nullptr);

}  // namespace pkgtools
