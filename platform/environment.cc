#include "platform/environment.h"

#include <stdlib.h>

namespace platform {

const char* environment_value(const char* name) { return getenv(name); }

}  // namespace platform
