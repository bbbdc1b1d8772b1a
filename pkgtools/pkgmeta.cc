// pkgmeta [PACKAGE]: writes the header of a package file (standard input without PACKAGE)
// to standard output. See package.h.
#include "pkgtools/package.h"

int main(int argc, char** argv) { return pkgtools::run_filter(pkgtools::section::header, argc, argv); }
