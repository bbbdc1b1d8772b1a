#include <stdio.h>

const char* greeting(void);

int main(void) {
  printf("%s from %s\n", greeting(), "generated rules");
  return 0;
}
