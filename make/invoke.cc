#include "make/invoke.h"

#include <cstdlib>

#include "platform/process.h"
#include "platform/system.h"

namespace mk {

std::string default_shell(bool skip_make_shell) {
  const char* v = nullptr;
  if (!skip_make_shell) v = std::getenv("MAKE_SHELL");
  if (!v) v = std::getenv("COMSPEC");
  if (!v) v = std::getenv("OS2_SHELL");
  return v ? v : platform::default_interpreter;
}

// Simplest behaviour until program search is built: argv[0] as it is.
pid_t run_program(char** argv, char** envp) {
  return platform::start_program(platform::start_mode::no_wait, argv[0], argv, envp);
}

}  // namespace mk
