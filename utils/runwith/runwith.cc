// runwith: runs a command in a changed environment, or prints the environment.
//   runwith [OPTION]... [-] [NAME=VALUE]... [COMMAND [ARG]...]
// The command is found along PATH and replaces runwith; when it cannot be started
// the status is 127 if it was not found, else 126.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmdcore/cmdcore.h"
#include "libs/cmdset/cmdset.h"
#include "platform/args.h"
#include "platform/output.h"
#include "platform/process.h"
#include "platform/progsearch.h"

namespace {

const char* program_name = "runwith";

[[noreturn]] void usage(int) {
  cmdset::help("runwith", program_name,
               "Usage: %s [OPTION]... [-] [NAME=VALUE]... [COMMAND [ARG]...]\n",
               "\n  -u, --unset=NAME           remove variable from the environment\n"
               "  -i, --ignore-environment   start with an empty environment\n"
               "      --help                 display this help and exit\n"
               "      --version              output version information and exit\n"
               "\nA mere - implies -i.  If no COMMAND, print the resulting environment.\n");
}

}  // namespace

int main(int argc, char** argv) {
  program_name = platform::start_utility(&argc, &argv);
  set_program_name(program_name);
  platform::check_standard_output_at_exit((std::string(program_name) + ": ").c_str(), 1);

  int show_help = 0, show_version = 0;
  static const struct option long_options[] = {
      {"ignore-environment", no_argument, nullptr, 'i'},
      {"unset", required_argument, nullptr, 'u'},
      {"help", no_argument, &show_help, 1},
      {"version", no_argument, &show_version, 1},
      {nullptr, 0, nullptr, 0},
  };

  bool empty_environment = false;
  int c;
  while ((c = getopt_long(argc, argv, "+iu:?", long_options, nullptr)) != -1) {
    switch (c) {
      case 0: break;
      case 'i': empty_environment = true; break;
      case 'u': break;  // applied in the second scan, once the environment is settled
      default: usage(0);  // -? and unrecognised options alike
    }
  }
  cmdset::version_or_help("runwith", show_version, show_help, usage);

  if (optind < argc && std::strcmp(argv[optind], "-") == 0) empty_environment = true;
  if (empty_environment) clearenv();

  optind = 0;
  while ((c = getopt_long(argc, argv, "+iu:", long_options, nullptr)) != -1)
    if (c == 'u' && env_update(optarg) != 0) error(1, errno, "%s", optarg);

  if (optind < argc && std::strcmp(argv[optind], "-") == 0) ++optind;
  for (; optind < argc && std::strchr(argv[optind], '='); ++optind)
    if (env_update(argv[optind]) != 0) error(1, errno, "%s", argv[optind]);

  if (optind >= argc) {
    for (char** e = platform::process_environment(); e && *e; ++e) std::printf("%s\n", *e);
    return 0;  // standard output is checked on the way out
  }

  const char* command = argv[optind];
  std::string path = platform::find_program(command);
  if (!path.empty()) {
    std::fflush(stdout);
    platform::start_program(platform::start_mode::overlay, path.c_str(), argv + optind,
                            platform::process_environment());
  }
  int err = errno;
  error(err == ENOENT ? 127 : 126, err, "%s", command);
  return 126;
}
