// The directory cache and wildcard matching over it.
#pragma once

namespace mk {

void dir_setup_glob();
void print_directories();

}  // namespace mk
