// getline: one line with its newline, NUL-terminated, in a block that grows as
// needed. Failures give -1 and are never reported.
#include <stdio.h>
#include <stdlib.h>

#include "txtcore/txtcore.h"

// With optimisation the C library's header defines its own getline inline, which
// some compilers will not see defined twice: this definition carries the exported
// name as its assembler name only.
extern "C" ssize_t txtcore_getline(char** lineptr, size_t* n, FILE* stream) __asm__("getline");

extern "C" ssize_t txtcore_getline(char** lineptr, size_t* n, FILE* stream) {
  if (lineptr == nullptr || n == nullptr || stream == nullptr) return -1;
  if (*lineptr == nullptr) {
    *n = 64;
    *lineptr = static_cast<char*>(malloc(*n));
    if (*lineptr == nullptr) return -1;
  }
  size_t count = 0;
  for (;;) {
    const int c = getc(stream);
    if (c == EOF) {
      if (count == 0) return -1;
      break;
    }
    if (*n < count + 2) {
      const size_t bigger = *n > 64 ? *n * 2 : *n + 64;
      char* p = static_cast<char*>(realloc(*lineptr, bigger));
      if (p == nullptr) return -1;
      *lineptr = p;
      *n = bigger;
    }
    (*lineptr)[count++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  (*lineptr)[count] = '\0';
  return static_cast<ssize_t>(count);
}
