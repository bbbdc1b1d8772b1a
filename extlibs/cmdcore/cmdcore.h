// cmdcore: the shell utilities' support library.
//
// From the utility support family (contracts in txtcore/txtcore.h): error,
// set_program_name, getopt, getopt_long, getopt_long_only with optarg/optind/opterr,
// parse_long_options, xmalloc, xrealloc. And its own:
#pragma once

#include <sys/types.h>
#include <unistd.h>  // group_member

#include "txtcore/txtcore.h"

#ifdef __cplusplus
extern "C" {
#endif

// group_member(gid): non-zero when the process belongs to the group (its effective
// group or one of its supplementary groups). Declared by the C library's unistd.h
// with the same prototype.

// Given "NAME=VALUE" sets the variable; given a bare "NAME" removes it.
// Returns 0, or -1 with errno set.
int env_update(const char* assignment);

#ifdef __cplusplus
}
#endif
