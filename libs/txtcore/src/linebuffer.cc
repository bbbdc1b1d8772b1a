// The caller-owned line buffer and readline, which fills it with one line.
//
// readline takes the bytes of a line straight from the stream's buffer where the
// C library lets it (glibc), which gives the same result as reading the characters
// one by one, only faster.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "txtcore/txtcore.h"

namespace {

// Makes room so that index `needed` can be stored: the size doubles each time the
// text is full, as it would when the characters are stored one by one.
void grow_for(struct linebuffer* lb, long needed) {
  if (needed < lb->size) return;
  long size = lb->size > 0 ? lb->size : 1;
  while (size <= needed) size *= 2;
  lb->buffer = static_cast<char*>(xrealloc(lb->buffer, static_cast<size_t>(size)));
  lb->size = static_cast<int>(size);
}

}  // namespace

extern "C" void initbuffer(struct linebuffer* lb) {
  lb->size = 200;
  lb->length = 0;
  lb->buffer = static_cast<char*>(xmalloc(200));
}

extern "C" void freebuffer(struct linebuffer* lb) {
  free(lb->buffer);
  free(lb);
}

extern "C" struct linebuffer* readline(struct linebuffer* lb, FILE* stream) {
  if (feof(stream)) {
    lb->length = 0;
    return nullptr;
  }
  long stored = 0;
  bool at_end = false;
  for (;;) {
#ifdef __GLIBC__
    // Take whole runs from the stream's read buffer.
    char* ptr = stream->_IO_read_ptr;
    char* end = stream->_IO_read_end;
    if (ptr < end) {
      const char* nl = static_cast<const char*>(memchr(ptr, '\n', static_cast<size_t>(end - ptr)));
      const long run = (nl ? nl : end) - ptr;
      // The newline itself (or the next character) also needs a free slot.
      grow_for(lb, stored + run - 1 + (nl ? 1 : 0));
      memcpy(lb->buffer + stored, ptr, static_cast<size_t>(run));
      stored += run;
      stream->_IO_read_ptr = ptr + run + (nl ? 1 : 0);
      if (nl) break;
      continue;
    }
#endif
    const int c = getc(stream);
    grow_for(lb, stored);
    if (c == EOF) {
      at_end = true;
      break;
    }
    if (c == '\n') break;
    lb->buffer[stored++] = static_cast<char>(c);
  }
  if (at_end && stored == 0) {
    lb->length = 0;
    return nullptr;
  }
  lb->length = static_cast<int>(stored);
  return lb;
}
