#include "platform/paths.h"

#include <climits>
#include <cstdlib>

namespace platform {

bool real_path(const char* name, std::string& resolved) {
  char* r = ::realpath(name, nullptr);
  if (!r) return false;
  resolved = r;
  std::free(r);
  return true;
}

}  // namespace platform
