// Feeds arbitrary bytes to the lead and signature reader, as a package file read in
// pieces of sizes the input itself chooses.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pkgtools/lead.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets the largest piece one read hands out (1 to 256 bytes).
  const std::size_t step = std::size_t(data[0]) + 1;
  ++data;
  --size;
  std::size_t pos = 0;
  pkgtools::read_function read = [&](void* buffer, std::size_t want) -> long {
    std::size_t n = want < step ? want : step;
    if (n > size - pos) n = size - pos;
    memcpy(buffer, data + pos, n);
    pos += n;
    return static_cast<long>(n);
  };
  pkgtools::package_lead lead;
  if (!pkgtools::read_lead(read, lead).empty()) return 0;
  std::uint64_t section = 0;
  if (pkgtools::skip_signature(read, lead.signature_type(), &section).empty() &&
      section != 0 && (section % 8 != 0 || pos != pkgtools::lead_size + section))
    __builtin_trap();
  return 0;
}
