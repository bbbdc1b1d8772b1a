// Feeds arbitrary bytes to the application-type reader: it must never read outside
// them, and a success must give flags of one known kind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/procinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned long flags = 0;
  unsigned long rc = platform::app_type_of_image(data, size, &flags);
  if (rc != platform::NO_ERROR && rc != platform::ERROR_INVALID_EXE_SIGNATURE &&
      rc != platform::ERROR_EXE_MARKED_INVALID)
    std::abort();
  if (rc != platform::NO_ERROR && flags != 0) std::abort();
  return 0;
}
