// String-to-integer conversion with the size suffixes b (512), B and k (1024),
// m (1048576), w (2) and c (1).
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "txtcore/txtcore.h"

namespace {

template <typename T>
int convert(const char* s, char** endp, T* val, const char* valid_suffixes, T limit,
            T (*system_convert)(const char*, char**, int), int base) {
  char* end = nullptr;
  errno = 0;
  T value = system_convert(s, &end, base);
  if (endp != nullptr) *endp = end;
  if (errno == ERANGE) return LONGINT_OVERFLOW;
  if (end == s) return LONGINT_INVALID;

  if (valid_suffixes == nullptr) {
    if (*end != '\0') return LONGINT_INVALID_SUFFIX_CHAR;
    *val = value;
    return LONGINT_OK;
  }
  if (*end == '\0' || strchr(valid_suffixes, *end) == nullptr) {
    *val = value;
    return LONGINT_OK;
  }
  T scale;
  switch (*end) {
    case 'b': scale = 512; break;
    case 'B':
    case 'k': scale = 1024; break;
    case 'm': scale = 1048576; break;
    case 'w': scale = 2; break;
    case 'c': scale = 1; break;
    default: return LONGINT_INVALID_SUFFIX_CHAR;
  }
  if (value > limit / scale) return LONGINT_OVERFLOW;
  value *= scale;
  if (endp != nullptr) *endp = end + 1;
  *val = value;
  return LONGINT_OK;
}

}  // namespace

extern "C" int xstrtol(const char* s, char** endp, int base, long* val,
                       const char* valid_suffixes) {
  return convert<long>(s, endp, val, valid_suffixes, 2147483647L, strtol, base);
}

extern "C" int xstrtoul(const char* s, char** endp, int base, unsigned long* val,
                        const char* valid_suffixes) {
  return convert<unsigned long>(s, endp, val, valid_suffixes, 4294967295UL, strtoul, base);
}
