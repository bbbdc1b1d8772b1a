// sampuse3: shows when the library's, the program's and main's vio objects are built
// and destroyed: DLL1, DLL2, static1, static2, main1, main2 are built in that order,
// and destroyed in the reverse one.
#include "samples/samplib3/vio.h"

namespace {

vio static1("static1");
vio static2("static2");

}  // namespace

int main() {
  vio main1("main1");
  vio main2("main2");
  main1.write("This is sampuse3\r\n");
  return 0;
}
