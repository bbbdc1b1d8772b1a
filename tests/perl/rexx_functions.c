/* Functions with the REXX external-function interface, called by address from the
   Perl modules' tests. */
#define INCL_REXXSAA
#include <rexxsaa.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>

/* "name|argc|queue|arg1|arg2..." (arguments taken with their lengths). */
APIRET APIENTRY EchoArgs(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ queue, PRXSTRING result) {
  char text[256];
  int n = snprintf(text, sizeof text, "%s|%lu|%s", name, (unsigned long)argc, queue);
  if (n >= (int)sizeof text) n = sizeof text - 1;
  for (ULONG i = 0; i < argc; ++i) {
    size_t len = argv[i].strlength;
    if (n + 1 + len > sizeof text) break;
    text[n++] = '|';
    memcpy(text + n, argv[i].strptr, len);
    n += (int)len;
  }
  memcpy(result->strptr, text, (size_t)n);
  result->strlength = (ULONG)n;
  return 0;
}

APIRET APIENTRY EmptyResult(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ queue, PRXSTRING result) {
  (void)name; (void)argc; (void)argv; (void)queue;
  result->strlength = 0;
  return 0;
}

APIRET APIENTRY FailWithResult(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ queue, PRXSTRING result) {
  (void)name; (void)argc; (void)argv; (void)queue;
  memcpy(result->strptr, "filled", 6);
  result->strlength = 6;
  return 1;
}

/* A result longer than the caller's buffer, in a buffer of REXX memory: the length
   comes from the first argument. */
APIRET APIENTRY LongResult(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ queue, PRXSTRING result) {
  (void)name; (void)queue;
  size_t len = argc > 0 ? (size_t)strtoul(argv[0].strptr, NULL, 10) : 1000;
  char* p = RexxAllocateMemory((ULONG)len);
  if (p == NULL) return 1;
  memset(p, 'x', len);
  result->strptr = p;
  result->strlength = (ULONG)len;
  return 0;
}
