// String-to-double conversion that tells whether the whole text was a number.
#include <errno.h>
#include <stdlib.h>

#include "txtcore/txtcore.h"

extern "C" int xstrtod(const char* s, const char** endp, double* val) {
  char* end = nullptr;
  errno = 0;
  const double value = strtod(s, &end);
  int failed = 0;
  if (end == s || (endp == nullptr && *end != '\0') || (value != 0.0 && errno == ERANGE))
    failed = 1;
  if (endp != nullptr) *endp = end;
  *val = value;
  return failed;
}
