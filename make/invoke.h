// Starting programs: direct argument vectors or the command interpreter.
#pragma once

#include <string>
#include <sys/types.h>

namespace mk {

// MAKE_SHELL (unless skipped), COMSPEC, OS2_SHELL, else /bin/sh.
std::string default_shell(bool skip_make_shell);
// Starts argv with envp (no wait); the process identifier, or -1.
pid_t run_program(char** argv, char** envp);

}  // namespace mk
