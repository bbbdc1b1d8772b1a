#include <stdio.h>

int main(void) {
#ifdef COUNT_TO
  for (int i = 1; i <= COUNT_TO; ++i) printf("%d\n", i);
  return 0;
#else
  return 1;
#endif
}
