// What runwith and whoids share: their version text, their help text layout and the
// handling of --version (which wins over --help).
#pragma once

#include <cstdio>
#include <cstdlib>

namespace cmdset {

inline constexpr const char* version_text = "XIL cmdset 1.12";

// The banner "\nXIL NAME, cmdset 1.12\n\n" on standard error, then the usage line
// (a format taking the program name) and the body on standard output; exits 0.
[[noreturn]] inline void help(const char* name, const char* program, const char* usage_format,
                              const char* body) {
  std::fflush(stdout);
  std::fprintf(stderr, "\nXIL %s, %s\n\n", name, version_text + 4);
  std::printf(usage_format, program);
  std::fputs(body, stdout);
  std::fflush(stdout);
  std::exit(0);
}

// After the options are scanned: "NAME - XIL cmdset 1.12" and exit 0 for --version,
// else the help routine for --help.
inline void version_or_help(const char* name, bool show_version, bool show_help,
                            void (*help_routine)(int)) {
  if (show_version) {
    std::printf("%s - %s\n", name, version_text);
    std::fflush(stdout);
    std::exit(0);
  }
  if (show_help) help_routine(0);
}

}  // namespace cmdset
