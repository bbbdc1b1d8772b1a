// parse_long_options: the --help and --version that every utility takes when they
// are its only argument. The caller's arguments and the scanner's state are left as
// they were otherwise.
#include <stdio.h>
#include <stdlib.h>

#include "txtcore/txtcore.h"

extern "C" void parse_long_options(int argc, char** argv, const char* command_name,
                                   const char* version_string, void (*usage)(int)) {
  static const struct option long_options[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'v'},
      {nullptr, 0, nullptr, 0},
  };
  const int saved_opterr = opterr;
  const int saved_optind = optind;
  opterr = 0;
  // The scan always starts afresh at the first argument.
  optind = 0;
  if (argc == 2) {
    const int c = getopt_long(argc, argv, "+", long_options, nullptr);
    if (c == 'h') {
      usage(0);
      // A help routine that returns falls through to the version line.
    }
    if (c == 'h' || c == 'v') {
      printf("%s - %s\n", command_name, version_string);
      exit(0);
    }
  }
  opterr = saved_opterr;
  optind = saved_optind;
}
