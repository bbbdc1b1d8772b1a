#include <stdio.h>

const char* greeting(void);

int main(void) {
  printf("%s from %s\n", greeting(), PLATFORM);
  return 0;
}
