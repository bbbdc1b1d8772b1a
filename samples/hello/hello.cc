// hello: prints "hello" and a newline. Output that cannot be written is reported
// ("hello: write error: ...") with status 1.
#include <stdio.h>

#include "platform/output.h"

int main() {
  platform::check_standard_output_at_exit("hello: ", 1);
  fputs("hello\n", stdout);
  return 0;
}
