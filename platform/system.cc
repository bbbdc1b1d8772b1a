#include "platform/system.h"

#include <stdlib.h>

namespace platform {

bool load_average(double* one_minute) {
  double avg[1];
  if (getloadavg(avg, 1) != 1) return false;
  *one_minute = avg[0];
  return true;
}

}  // namespace platform
