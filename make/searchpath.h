// vpath and VPATH search paths.
#pragma once

namespace mk {

void vpath_build();
void print_vpath();

}  // namespace mk
