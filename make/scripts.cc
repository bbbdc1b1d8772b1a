#include "make/scripts.h"

#include <cstdio>

#include "platform/process.h"

namespace mk {

void print_command_script(const command_script* script) {
  if (!script) return;
  std::fputs(script->text.c_str(), stdout);
  std::fputc('\n', stdout);
}

// Simplest behaviour until the job layer is built: end with the signal.
void on_fatal_signal(int sig) { platform::raise_fatal_signal(sig); }

}  // namespace mk
