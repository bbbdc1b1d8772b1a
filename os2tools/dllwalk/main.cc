// dllwalk: prints the tree of libraries that a module needs.
#include <cstdio>

#include "os2tools/dllwalk/walk.h"

int main(int argc, char** argv) { return dllwalk::run(argc, argv, stdout, stderr); }
