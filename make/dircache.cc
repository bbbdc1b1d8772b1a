#include "make/dircache.h"

#include <cstdio>

namespace mk {

void dir_setup_glob() {}
void print_directories() { std::fputs("\n# Directories\n\n# No files, no impossibilities in 0 directories.\n", stdout); }

}  // namespace mk
