// fscore: the file utilities' support library.
//
// From the utility support family (contracts in txtcore/txtcore.h): error,
// set_program_name, getopt, getopt_long, getopt_long_only with optarg/optind/opterr,
// parse_long_options, xmalloc, xrealloc, stpcpy, safe_read, full_write, ToUpper,
// ToLower, IsUpper, IsLower, IsPrint. And its own:
//
// Floppy drives. The names "A:" and "B:" (either letter case) denote the drives. On
// this platform a drive is the device or image file named by the environment
// variable BLOCKCONV_DRIVE_A or BLOCKCONV_DRIVE_B; without it the drive cannot be
// opened (a message names the variable, and errno is ENODEV). The logical-parameters
// flag has no effect here: the device is read and written as it is.
#pragma once

#include "txtcore/txtcore.h"

#ifdef __cplusplus
extern "C" {
#endif

// Descriptor values of 256 and above stand for open drives (the drive handle plus
// 256), as the programs of this library hold them.
enum { FS_DRIVE_BASE = 256 };

// One read from a descriptor or a drive value, repeated while interrupted by a
// signal: the byte count, 0 at end of input, negative with errno set on failure.
int fs_read(int fd, void* buf, int n);

// Non-zero when the name denotes a floppy drive.
int fs_is_drive(const char* name);
// Opens a drive with the open(2) flags; the handle (0 or more), or -1 with errno set.
int fs_drive_open(const char* name, int flags, int logical_parameters);
int fs_drive_read(int handle, void* buf, int n);
int fs_drive_write(int handle, const void* buf, int n);
// origin 0: from the start, 1: from the current position. The new position or -1.
long fs_drive_seek(int handle, long offset, int origin);
int fs_drive_close(int handle);

#ifdef __cplusplus
}
#endif
