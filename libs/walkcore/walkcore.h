// The file-walking support library: shell-pattern matching, directory names and
// listings, symbolic permission changes, search-path splitting, allocation that ends
// the program when memory runs out, and the start-up routine of its programs.
//
// The option scanner (getopt, getopt_long, getopt_long_only and optarg, opterr,
// optind), error, fnmatch and stpcpy keep the C library's names and prototypes: a
// program linked with this library gets these versions. dirname is this library's
// own: it never modifies its argument and returns a new string, so do not include
// <libgen.h> together with this header.
#pragma once

#include <error.h>
#include <fnmatch.h>
#include <getopt.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "modechange.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const char* version_string;  // "XIL find version 3.8\n"

char* dirname(const char* path);
void filemodestring(const struct stat* status, char* buf);
void mode_string(unsigned short mode, char* buf);
void list_file(const char* name, const struct stat* status);
void print_name_with_quoting(const char* name);
char* next_element(const char* list);
char* savedir(const char* dir, unsigned size);
void* xmalloc(size_t n);
void* xrealloc(void* p, size_t n);
char* xstrdup(const char* s);
void os2init(int* argc, char*** argv);

#ifdef __cplusplus
}
#endif
