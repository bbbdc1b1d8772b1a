// xstrdup: a copy of a string in memory from xmalloc (which ends the program when
// memory runs out).
#include <cstring>

#include "libs/walkcore/walkcore.h"

extern "C" char* xstrdup(const char* s) {
  size_t n = std::strlen(s) + 1;
  return static_cast<char*>(std::memcpy(xmalloc(n), s, n));
}
