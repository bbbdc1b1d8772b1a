// What pkgfront, pkgmeta and pkgbody share: each cuts one section out of a package
// file and writes it, byte for byte, through the RPM library's file-I/O layer.
//
//   pkgfront  the lead
//   pkgmeta   the main header, with its magic (also when the package's lead is of
//             major version 2 and its header has none)
//   pkgbody   the payload: every byte after the main header
//
// The RPM library reads the main header; the lead and the signature are read by
// lead.h. A damaged or truncated package, a header the library refuses, and a
// failed read or write are reported (status 1) before or instead of a section's
// end, never with status 0.
#pragma once

#include <string>

namespace pkgtools {

enum class section { lead, header, payload };

// Cuts `which` out of the package `input` (null or "-": standard input) and writes it
// to `output` ("-": standard output). Gives the exit status; when it is not 0,
// `message` holds the line to report (no newline), the program name at its front
// where the failure is not an open failure.
int cut_section(section which, const char* program, const char* input, const char* output,
                std::string& message);

// The whole program: the program name from argv[0], the package from argv[1] (further
// arguments are ignored), the section to standard output, a failure on standard error.
int run_filter(section which, int argc, char** argv);

}  // namespace pkgtools
