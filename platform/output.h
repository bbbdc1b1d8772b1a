// Checked output: the one path by which every program learns that what it wrote did
// not arrive (a full disk, a closed pipe, /dev/full) and says so.
//
// Standard output is checked when the program ends: it is flushed and its descriptor
// closed, and when that, or any write to it before, failed, the program prints
// "write error: <system text>" (after its own message prefix) on standard error and
// ends with a failure status. Data written straight to a descriptor is checked at
// each write.
//
// A stream keeps only a flag once a write failed, not the reason; so the places that
// flush standard output tell the first failure's error number here, and the check
// prints it. When no such place saw it, the reason is worked out from the output
// itself: a pipe with no reader is "Broken pipe", a file on a full file system "No
// space left on device", anything else "Input/output error".
#pragma once

#include <cstddef>
#include <cstdio>

#include "platform/io.h"  // write_all

namespace platform {

// Flushes the stream. False when this flush or an earlier write on the stream
// failed; for standard output the error number is kept for the check at exit.
bool flush_output(std::FILE* stream);

// Keeps the error number of a failed write to standard output (the first one counts).
void note_output_error(int err);

// Flushes standard output and closes its descriptor. 0 when everything written to it
// went out (also when it was closed before the program started and nothing was
// written), else the error number of the first failure.
int finish_standard_output();

// "<prefix>write error: <system text>\n" on standard error (the text after the prefix
// may be given, translated).
void report_write_error(const char* prefix, int err, const char* what = "write error");

// Makes every exit() check standard output: when finish_standard_output fails, the
// write error is reported and the program ends with failure_status instead. The
// texts are copied; a later call replaces them.
void check_standard_output_at_exit(const char* prefix, int failure_status,
                                   const char* what = "write error");

// Reports a failed write of data and ends the program at once with the status.
[[noreturn]] void write_error_exit(const char* prefix, int err, int status);

}  // namespace platform
