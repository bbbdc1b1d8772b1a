// sampuse4: starts through the runtime of libsamplib4.so, prints through it, checks
// that the runtime is in OS/2 mode and calls its test routine.
#include "samplib4/samplib4.h"

namespace {

int sampuse4_main(int, char**) {
  samplib4_printf("This is sampuse4.exe\n");
  if (_osmode != OS2_MODE) samplib4_printf("Error: _osmode is not set to OS2_MODE\n");
  test();
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return samplib4_start(sampuse4_main, argc, argv); }
