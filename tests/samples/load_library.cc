// load_library LIBRARY hello NAME: loads the library, calls its hello(NAME), unloads it.
// load_library LIBRARY ?SYMBOL...: prints "SYMBOL yes" or "SYMBOL no" for each symbol,
// as the library exports it or not.
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "load_library: %s\n", dlerror());
    return 1;
  }
  if (strcmp(argv[2], "hello") == 0 && argc == 4) {
    auto hello = reinterpret_cast<void (*)(const char*)>(dlsym(library, "hello"));
    if (!hello) {
      fprintf(stderr, "load_library: no hello: %s\n", dlerror());
      return 1;
    }
    hello(argv[3]);
  } else {
    for (int i = 2; i < argc; ++i)
      if (argv[i][0] == '?')
        printf("%s %s\n", argv[i] + 1, dlsym(library, argv[i] + 1) ? "yes" : "no");
    fflush(stdout);
  }
  return dlclose(library) == 0 ? 0 : 1;
}
