// stpcpy: copies a string with its NUL and returns the address of the NUL copied.
#include "txtcore/txtcore.h"

extern "C" char* stpcpy(char* __restrict dest, const char* __restrict src) noexcept {
  while ((*dest = *src) != '\0') {
    ++dest;
    ++src;
  }
  return dest;
}
