#include "platform/nls.h"

#include <ctype.h>

namespace platform {

void upper_case_map(unsigned char map[256]) {
  for (int i = 0; i < 256; ++i) map[i] = static_cast<unsigned char>(toupper(map[i]));
}

}  // namespace platform
