// code: writes the file-name database of a sorted list of paths.
//   code BIGRAM_FILE < list > database
// The bigram table is the first line of BIGRAM_FILE.
// Every write of the database is checked: one that fails ends the program with
// "write error" and status 1, so a truncated database is never taken for a whole one.
// A bigram file or a list that cannot be read (a directory, say) is an error too.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libs/dbcode/dbcode.h"
#include "libs/walkcore/walkcore.h"
#include "platform/files.h"
#include "platform/output.h"

namespace {

std::string prefix;  // "PROGRAM: "

}  // namespace

int main(int argc, char** argv) {
  os2init(&argc, &argv);
  prefix = std::string(argv[0]) + ": ";
  platform::check_standard_output_at_exit(prefix.c_str(), 1);
  if (argc != 2) {
    std::fprintf(stderr, "\nXIL locate/code %s\nUsage: %s common_bigrams < list > coded_list\n",
                 version_string + 9, argv[0]);
    return 2;
  }
  std::FILE* bigrams = platform::open_stream(argv[1], "r");
  if (!bigrams) {
    std::fprintf(stderr, "%s: ", argv[0]);
    std::perror(argv[1]);
    return 1;
  }
  unsigned char* table = static_cast<unsigned char*>(xmalloc(dbcode::table_size));
  errno = 0;
  dbcode::read_table(bigrams, table);
  if (std::ferror(bigrams)) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], std::strerror(errno ? errno : EIO));
    std::fclose(bigrams);
    std::free(table);
    return 1;
  }
  std::fclose(bigrams);
  // The entries go to the descriptor in whole blocks, after the table: through the
  // line-buffered stream a block would be split and its tail flushed at every byte
  // that happens to be a newline.
  if (std::fwrite(table, 1, dbcode::table_size, stdout) != dbcode::table_size ||
      std::fflush(stdout) != 0)
    platform::write_error_exit(prefix.c_str(), errno, 1);

  dbcode::encoder coder(table);
  dbcode::list_reader list(0);
  dbcode::encoder::sink to{
      argv[0],
      [](void*, const char* bytes, size_t n) {
        if (const int err = platform::write_all(1, bytes, n))
          platform::write_error_exit(prefix.c_str(), err, 1);
      },
      [](void* program, dbcode::read_result r, const char* text, size_t length) {
        dbcode::report(r, static_cast<const char*>(program), text, length);
      }};
  coder.code_list(list, to);
  std::free(table);
  if (list.error()) {
    std::fprintf(stderr, "%s: standard input: %s\n", argv[0], std::strerror(list.error()));
    return 1;
  }
  return 0;
}
