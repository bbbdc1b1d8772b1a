#include "samples/samplib1/samplib1.h"

#include <string.h>
#include <unistd.h>

#include "platform/vio.h"

namespace {

enum : unsigned long { reason_load = 0, reason_unload = 1 };

// The library's initialisation and termination entry: 1 for success, 0 for failure.
// The loader calls it on load and on unload, through the two functions below.
unsigned long init_term(unsigned long reason) {
  switch (reason) {
    case reason_load:
      platform::beep(400, 200);
      return 1;
    case reason_unload:
      platform::beep(1600, 200);
      return 1;
    default:
      platform::beep(6400, 1000);
      return 0;
  }
}

__attribute__((constructor)) void on_load() { init_term(reason_load); }
__attribute__((destructor)) void on_unload() { init_term(reason_unload); }

void write_text(const char* text) {
  std::size_t length = strlen(text);
  while (length > 0) {
    ssize_t n = write(1, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

}  // namespace

extern "C" void hello(const char* name) {
  write_text("hello ");
  write_text(name);
  write_text("!\n");
}
