// dllwalk: prints the tree of libraries that a module needs.
#include <cstdio>

#include "os2tools/dllwalk/walk.h"
#include "platform/output.h"

int main(int argc, char** argv) {
  // A listing that did not reach its reader is a failure, whatever was found.
  platform::check_standard_output_at_exit("dllwalk: ", 1);
  return dllwalk::run(argc, argv, stdout, stderr);
}
