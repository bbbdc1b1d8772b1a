#include "samplib4/samplib4.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/output.h"

unsigned char _osmode = DOS_MODE;

namespace {

constexpr int max_exit_routines = 32;
samplib4_routine exit_routines[max_exit_routines];
int exit_routine_count = 0;

__attribute__((constructor)) void samplib4_initialise() { _osmode = OS2_MODE; }

}  // namespace

extern "C" {

int samplib4_start(samplib4_main_function main, int argc, char** argv) {
  // What the program printed and could not be written is reported at its exit.
  std::string prefix = argc > 0 && argv[0] ? argv[0] : "samplib4";
  if (const char* slash = strrchr(prefix.c_str(), '/')) prefix = slash + 1;
  platform::check_standard_output_at_exit((prefix + ": ").c_str(), 1);
  samplib4_exit(main(argc, argv));
}

void samplib4_construct(const samplib4_routine* list) {
  for (; *list; ++list) (*list)();
}

void samplib4_destruct(const samplib4_routine* list) {
  const samplib4_routine* end = list;
  while (*end) ++end;
  while (end != list) (*--end)();
}

int samplib4_atexit(samplib4_routine routine) {
  if (exit_routine_count == max_exit_routines) return -1;
  exit_routines[exit_routine_count++] = routine;
  return 0;
}

void samplib4_exit(int status) {
  while (exit_routine_count > 0) exit_routines[--exit_routine_count]();
  fflush(stdout);
  exit(status);
}

int samplib4_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vprintf(format, args);
  va_end(args);
  return n;
}

void test() { samplib4_printf("samplib4: test routine called\n"); }
}
