#include "platform/system.h"

#include <stdlib.h>
#include <unistd.h>

namespace platform {

bool load_average(double* one_minute) {
  double avg[1];
  if (getloadavg(avg, 1) != 1) return false;
  *one_minute = avg[0];
  return true;
}

std::size_t page_size() {
  const long n = sysconf(_SC_PAGESIZE);
  return n > 0 ? static_cast<std::size_t>(n) : 4096;
}

}  // namespace platform
