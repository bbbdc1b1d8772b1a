// The text utilities' support routines: option scanning, the error reporter,
// allocation that ends the program when memory runs out, line reading, number
// conversion with size suffixes, code-page case tests, interrupt-safe reads and
// writes, and the MD5 digest.
//
// Several of these carry the names of C library routines (getopt_long, optarg,
// stpcpy, getline, error). Programs that link a library of this family get its
// versions, which keep the contracts below; the declarations of those names come
// from the C library's own headers, whose prototypes are the same.
//
// The library keeps its state per process: the recorded program name, the option
// scanner's variables and the case tables.
#pragma once

#include <getopt.h>  // struct option, getopt, getopt_long, getopt_long_only, optarg, optind, opterr
#include <stddef.h>
#include <stdio.h>   // getline
#include <string.h>  // stpcpy
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// The caller-owned line buffer filled by readline. The text holds no NUL and no
// newline; length counts its bytes.
struct linebuffer {
  int size;      // allocated bytes
  int length;    // bytes of the current line
  char* buffer;  // the text
};

// Prints "NAME: MESSAGE[: SYSTEM TEXT]\n" on standard error (standard output is
// flushed first) and exits with status when it is non-zero.
void error(int status, int errnum, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Records the name printed by error (the string is kept, not copied).
void set_program_name(const char* name);

void freebuffer(struct linebuffer* lb);
void initbuffer(struct linebuffer* lb);
struct linebuffer* readline(struct linebuffer* lb, FILE* stream);

void* xmalloc(size_t n);
void* xrealloc(void* p, size_t n);

int memcasecmp(const void* a, const void* b, size_t n);

// Handles a lone --help (calls usage(0)) or --version ("COMMAND - VERSION\n", exit 0).
void parse_long_options(int argc, char** argv, const char* command_name,
                        const char* version_string, void (*usage)(int));

int full_write(int fd, const void* buf, int n);
int safe_read(int fd, void* buf, int n);

int ToUpper(int c);
int ToLower(int c);
int IsUpper(int c);
int IsLower(int c);
int IsPrint(int c);

// Results of xstrtol and xstrtoul.
enum strtol_error {
  LONGINT_OK = 0,
  LONGINT_INVALID = 1,
  LONGINT_INVALID_SUFFIX_CHAR = 2,
  LONGINT_OVERFLOW = 3,
};
int xstrtol(const char* s, char** endp, int base, long* val, const char* valid_suffixes);
int xstrtoul(const char* s, char** endp, int base, unsigned long* val, const char* valid_suffixes);
int xstrtod(const char* s, const char** endp, double* val);

void* md5_buffer(const char* buffer, size_t len, void* resblock);
int md5_stream(FILE* stream, void* resblock);

#ifdef __cplusplus
}
#endif
