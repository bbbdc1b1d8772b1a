// The version banner and the data-base listing (-p).
#pragma once

#include <cstdio>

namespace mk {

// Once per process; "# " before each line under -p.
void print_version_banner();
// The banner on a given stream (the usage text puts it on standard error); it too
// counts as the one banner of the process.
void print_version_banner_on(std::FILE* stream);
void data_base_print();

}  // namespace mk
