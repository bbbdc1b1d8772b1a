#include "make/startup.h"

#if defined(__SANITIZE_ADDRESS__)
// make keeps its records for the whole run and ends without freeing them, as a
// one-shot program should; leak reports at exit would only list those.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

int main(int argc, char** argv, char** envp) { return mk::main_sequence(argc, argv, envp); }
