// bigram: lists the character pairs of a sorted list of paths, for choosing the
// bigram table of the file-name database.
//   bigram < list > pairs
// Each pair after the part a path shares with its predecessor goes on a line.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "libs/walkcore/walkcore.h"
#include "utils/code/dbcode.h"

int main(int argc, char** argv) {
  os2init(&argc, &argv);
  if (isatty(0)) {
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
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
      std::fflush(stdout);
      dbcode::report(r, argv[0], path, length);
    }
    pairs.list(path, length, out);
    if (out.size() >= (1 << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return 0;
}
