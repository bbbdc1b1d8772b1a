// test / [: evaluates a conditional expression given as arguments and reports the
// result through the exit status (0 true, 1 false or syntax error).
//
// The bracket form is chosen when the last component of the program name is "["
// (the program is usually started through a path); messages show the name as given.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "cmdcore/cmdcore.h"
#include "platform/args.h"
#include "platform/output.h"
#include "utils/test/test_expr.h"

namespace {

const char version_string[] = "XIL cmdset 1.12";
const char* program_name = "test";

[[noreturn]] void usage(int status) {
  fprintf(stderr, "\nXIL %s, %s\n\n", "test", version_string + 4);
  fflush(stderr);
  printf("Usage: %s EXPRESSION\n  or:  [ EXPRESSION ]\n  or:  %s OPTION\n", program_name,
         program_name);
  fputs(
      "\n"
      "      --help      display this help and exit\n"
      "      --version   output version information and exit\n"
      "\n"
      "EXPRESSION is true or false and sets exit status.  It is one of:\n",
      stdout);
  fputs(
      "\n"
      "  ( EXPRESSION )               EXPRESSION is true\n"
      "  ! EXPRESSION                 EXPRESSION is false\n"
      "  EXPRESSION1 -a EXPRESSION2   both EXPRESSION1 and EXPRESSION2 are true\n"
      "  EXPRESSION1 -o EXPRESSION2   either EXPRESSION1 or EXPRESSION2 is true\n"
      "\n"
      "  STRING               STRING is not empty\n"
      "  STRING1 = STRING2    the strings are equal\n"
      "  STRING1 != STRING2   the strings are not equal\n"
      "\n"
      "  INTEGER1 -eq INTEGER2   INTEGER1 is equal to INTEGER2\n"
      "  INTEGER1 -ge INTEGER2   INTEGER1 is greater than or equal to INTEGER2\n"
      "  INTEGER1 -gt INTEGER2   INTEGER1 is greater than INTEGER2\n"
      "  INTEGER1 -le INTEGER2   INTEGER1 is less than or equal to INTEGER2\n"
      "  INTEGER1 -lt INTEGER2   INTEGER1 is less than INTEGER2\n"
      "  INTEGER1 -ne INTEGER2   INTEGER1 is not equal to INTEGER2\n",
      stdout);
  fputs(
      "\n"
      "  FILE1 -ef FILE2   FILE1 and FILE2 have the same device and inode numbers\n"
      "  FILE1 -nt FILE2   FILE1 is newer (modification date) than FILE2\n"
      "  FILE1 -ot FILE2   FILE1 is older than FILE2\n"
      "  -G FILE     FILE exists and is owned by the effective group ID\n"
      "  -L FILE     FILE exists and is a symbolic link\n"
      "  -O FILE     FILE exists and is owned by the effective user ID\n"
      "  -S FILE     FILE exists and is a socket\n"
      "  -b FILE     FILE exists and is block special\n"
      "  -c FILE     FILE exists and is character special\n"
      "  -d FILE     FILE exists and is a directory\n"
      "  -e FILE     FILE exists\n"
      "  -f FILE     FILE exists and is a regular file\n"
      "  -g FILE     FILE exists and is set-group-ID\n"
      "  -k FILE     FILE exists and has its sticky bit set\n"
      "  -p FILE     FILE exists and is a named pipe\n"
      "  -r FILE     FILE exists and is readable\n"
      "  -s FILE     FILE exists and has a size greater than zero\n"
      "  -t          standard output is opened on a terminal\n"
      "  -t FD       file descriptor FD is opened on a terminal\n"
      "  -u FILE     FILE exists and its set-user-ID bit is set\n"
      "  -w FILE     FILE exists and is writable\n"
      "  -x FILE     FILE exists and is executable\n"
      "  -n STRING   the length of STRING is nonzero\n"
      "  -z STRING   the length of STRING is zero\n",
      stdout);
  fputs(
      "\n"
      "      --help      display this help and exit\n"
      "      --version   output version information and exit\n"
      "\n"
      "Beware that parentheses need to be escaped by backslashes for shells.\n"
      "INTEGER may also be -l STRING, which evaluates to the length of STRING.\n",
      stdout);
  exit(status);
}

[[noreturn]] void syntax_error(const char* message) {
  fprintf(stderr, "%s: %s", program_name, message);
  fflush(stderr);
  exit(1);
}

bool bracket_name(const char* name) {
  const char* slash = strrchr(name, '/');
  return strcmp(slash ? slash + 1 : name, "[") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::expand_arguments_in_place(&argc, &argv);
  program_name = argv[0] ? argv[0] : "test";
  set_program_name(program_name);
  platform::check_standard_output_at_exit((std::string(program_name) + ": ").c_str(), 1);

  if (argv[0] && bracket_name(argv[0])) {
    parse_long_options(argc, argv, "test", version_string, usage);
    --argc;
    if (argc < 2) return 1;
    if (strcmp(argv[argc], "]") != 0) syntax_error("missing `]'\n");
  } else if (argc < 2) {
    usage(0);
  }
  parse_long_options(argc, argv, "test", version_string, usage);

  const test_expr::outcome result = test_expr::evaluate(argc, argv);
  if (result.syntax_error) syntax_error(result.message.c_str());
  return result.value ? 0 : 1;
}
