// code: writes the file-name database of a sorted list of paths.
//   code BIGRAM_FILE < list > database
// The bigram table is the first line of BIGRAM_FILE.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "libs/walkcore/walkcore.h"
#include "utils/code/dbcode.h"

namespace {

// Writes n bytes to descriptor fd; a write error drops the rest, as the stream would.
void write_all(int fd, const char* bytes, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    bytes += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

int main(int argc, char** argv) {
  os2init(&argc, &argv);
  if (argc != 2) {
    std::fprintf(stderr, "\nXIL locate/code %s\nUsage: %s common_bigrams < list > coded_list\n",
                 version_string + 9, argv[0]);
    return 2;
  }
  std::FILE* bigrams = std::fopen(argv[1], "r");
  if (!bigrams) {
    std::fprintf(stderr, "%s: ", argv[0]);
    std::perror(argv[1]);
    return 1;
  }
  unsigned char* table = static_cast<unsigned char*>(xmalloc(dbcode::table_size));
  dbcode::read_table(bigrams, table);
  std::fclose(bigrams);
  std::fwrite(table, 1, dbcode::table_size, stdout);

  // The entries go to the descriptor in whole blocks, after the table: through the
  // line-buffered stream a block would be split and its tail flushed at every byte
  // that happens to be a newline.
  std::fflush(stdout);

  dbcode::encoder coder(table);
  dbcode::list_reader list(0);
  dbcode::encoder::sink to{
      argv[0],
      [](void*, const char* bytes, size_t n) { write_all(1, bytes, n); },
      [](void* program, dbcode::read_result r, const char* text, size_t length) {
        dbcode::report(r, static_cast<const char*>(program), text, length);
      }};
  coder.code_list(list, to);
  std::free(table);
  std::fflush(stdout);
  return 0;
}
