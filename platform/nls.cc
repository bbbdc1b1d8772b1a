#include "platform/nls.h"

#include <ctype.h>
#include <unistd.h>

namespace platform {

void upper_case_map(unsigned char map[256]) {
  for (int i = 0; i < 256; ++i) map[i] = static_cast<unsigned char>(toupper(map[i]));
}

bool is_terminal(int fd) { return isatty(fd) == 1; }

}  // namespace platform
