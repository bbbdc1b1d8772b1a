#include "make/nesting.h"
#include "make/startup.h"
#include "platform/stack.h"

#if defined(__SANITIZE_ADDRESS__)
// make keeps its records for the whole run and ends without freeing them, as a
// one-shot program should; leak reports at exit would only list those.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

namespace {

struct arguments {
  int argc;
  char** argv;
  char** envp;
};

int run(void* p) {
  auto* a = static_cast<arguments*>(p);
  return mk::main_sequence(a->argc, a->argv, a->envp);
}

}  // namespace

// Deeply nested makefiles recurse as deep as they nest: make runs on a stack far
// larger than the usual one (reserved, used only as far as the input goes).
int main(int argc, char** argv, char** envp) {
  arguments a{argc, argv, envp};
  return platform::run_on_large_stack(run, &a, mk::main_stack_size);
}
