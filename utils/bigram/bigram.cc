// bigram: lists the character pairs of a sorted list of paths, for choosing the
// bigram table of the file-name database.
//   bigram < list > pairs
// Each pair after the part a path shares with its predecessor goes on a line.
// Every write is checked ("write error", status 1), and a list that cannot be read
// (a directory, say) is an error.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "libs/dbcode/dbcode.h"
#include "libs/walkcore/walkcore.h"
#include "platform/output.h"
#include "platform/terminal.h"

namespace {

std::string prefix;  // "PROGRAM: "

// Hands the pairs gathered so far to standard output.
void put(std::string& out) {
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
    platform::write_error_exit(prefix.c_str(), errno, 1);
  out.clear();
}

}  // namespace

int main(int argc, char** argv) {
  os2init(&argc, &argv);
  prefix = std::string(argv[0]) + ": ";
  platform::check_standard_output_at_exit(prefix.c_str(), 1);
  if (platform::is_terminal(0)) {
    std::fprintf(stderr, "\nXIL locate/bigram %s\nUsage: %s common_bigrams < list > coded_list\n",
                 version_string + 9, argv[0]);
    return 2;
  }
  dbcode::pair_lister pairs;
  dbcode::list_reader list(0);
  std::string out;
  char* path;
  size_t length;
  for (dbcode::read_result r; (r = list.next(&path, &length)) != dbcode::read_result::end;) {
    if (r != dbcode::read_result::path) {
      put(out);
      if (std::fflush(stdout) != 0) platform::write_error_exit(prefix.c_str(), errno, 1);
      dbcode::report(r, argv[0], path, length);
    }
    pairs.list(path, length, out);
    if (out.size() >= (1 << 16)) put(out);
  }
  put(out);
  if (list.error()) {
    std::fprintf(stderr, "%s: standard input: %s\n", argv[0], std::strerror(list.error()));
    return 1;
  }
  return 0;
}
