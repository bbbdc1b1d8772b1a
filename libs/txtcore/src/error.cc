// The uniform error reporter and the program name it prints.
//
// Variant: the file-walking library's reporter does not flush standard output first
// and keeps no message count.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "txtcore/txtcore.h"
#include "variant.h"

namespace {
const char* recorded_program_name = "";
// Messages reported so far.
unsigned message_count = 0;
}  // namespace

extern "C" void set_program_name(const char* name) { recorded_program_name = name ? name : ""; }

extern "C" void error(int status, int errnum, const char* format, ...) {
  if (!walkcore_variant) fflush(stdout);
  fprintf(stderr, "%s: ", recorded_program_name);
  va_list ap;
  va_start(ap, format);
  vfprintf(stderr, format, ap);
  va_end(ap);
  if (errnum != 0) fprintf(stderr, ": %s", strerror(errnum));
  putc('\n', stderr);
  fflush(stderr);
  if (!walkcore_variant) ++message_count;
  if (status != 0) exit(status);
}
