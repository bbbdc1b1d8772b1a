#include "make/searchpath.h"

#include <cstdio>

namespace mk {

void vpath_build() {}
void print_vpath() { std::fputs("\n# VPATH Search Paths\n\n# No `vpath' search paths.\n\n# No general (`VPATH' variable) search path.\n", stdout); }

}  // namespace mk
