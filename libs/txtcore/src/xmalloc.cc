// Allocation that never returns failure: the program ends with a message instead.
//
// Variant: in the file-walking library the message is "virtual memory exhausted" with
// status 2, a size of 0 is not retried as 1 byte, and xrealloc with size 0 frees the
// block and returns null.
#include <stdlib.h>

#include "txtcore/txtcore.h"
#include "variant.h"

namespace {

[[noreturn]] void memory_exhausted() {
  if (walkcore_variant)
    error(2, 0, "virtual memory exhausted");
  else
    error(1, 0, "Memory exhausted");
  abort();  // not reached: error ends the program for a non-zero status
}

}  // namespace

extern "C" void* xmalloc(size_t n) {
  void* p = malloc(n);
  if (p == nullptr && !walkcore_variant && n == 0) p = malloc(1);
  if (p == nullptr) memory_exhausted();
  return p;
}

extern "C" void* xrealloc(void* p, size_t n) {
  if (p == nullptr) return xmalloc(n);
  if (walkcore_variant && n == 0) {
    free(p);
    return nullptr;
  }
  // A zero size asks for one byte: the C library's realloc would free the block.
  void* q = realloc(p, n == 0 ? 1 : n);
  if (q == nullptr) memory_exhausted();
  return q;
}
