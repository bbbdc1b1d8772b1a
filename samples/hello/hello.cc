// hello: prints "hello" and a newline.
#include <stdio.h>

int main() {
  fputs("hello\n", stdout);
  return 0;
}
