// Parses an FEA2LIST or FEALIST, and checks that a list that parses converts to the
// other layout and back without losing anything, through the facility's own buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "platform/ea.h"

namespace {
bool same(const std::vector<platform::ea_entry>& a, const std::vector<platform::ea_entry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || a[i].flags != b[i].flags || a[i].value != b[i].value) return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool fea2 = (data[0] & 1) != 0;
  std::span<const std::uint8_t> list(data + 1, size - 1);
  std::vector<platform::ea_entry> entries;
  if (!(fea2 ? platform::parse_fea2list(list, entries) : platform::parse_fealist(list, entries))) return 0;

  // Through the descriptor and the conversion calls, as a script would go.
  const std::vector<std::uint8_t> own = fea2 ? platform::build_fea2list(entries) : platform::build_fealist(entries);
  void* converted = fea2 ? platform::ead_fea2list_to_fealist(own.data()) : platform::ead_fealist_to_fea2list(own.data());
  if (converted == nullptr) std::abort();
  void* back = fea2 ? platform::ead_fealist_to_fea2list(converted) : platform::ead_fea2list_to_fealist(converted);
  if (back == nullptr) std::abort();
  std::uint32_t back_size;
  std::memcpy(&back_size, back, 4);
  std::vector<platform::ea_entry> again;
  std::span<const std::uint8_t> back_bytes(static_cast<const std::uint8_t*>(back), back_size);
  if (!(fea2 ? platform::parse_fea2list(back_bytes, again) : platform::parse_fealist(back_bytes, again))) std::abort();
  if (!same(entries, again)) std::abort();

  platform::ead d = platform::ead_create();
  const void* two = fea2 ? back : converted;
  if (platform::ead_use_fea2list(d, two) != 0 || platform::ead_count(d) != static_cast<int>(entries.size())) std::abort();
  platform::ead_destroy(d);
  platform::ea_free_buffer(converted);
  platform::ea_free_buffer(back);
  return 0;
}
