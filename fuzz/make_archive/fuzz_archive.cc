// Feeds arbitrary bytes to make's archive reader as the contents of an archive file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "make/archive.h"
#include "platform/files.h"

namespace {

const std::string& archive_path() {
  static std::string path = [] {
    std::string name;
    int fd = platform::make_temp_file(name, "fuzzar");
    if (fd >= 0) close(fd);
    return name;
  }();
  return path;
}

long look_at_member(std::FILE*, const char* name, bool, long, long, long, long, int, int, int,
                    void* argument) {
  *static_cast<std::size_t*>(argument) += std::strlen(name);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = archive_path();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  std::size_t total = 0;
  mk::archive_scan(path.c_str(), look_at_member, &total);
  mk::archive_member_date(path + "(a.o)");
  mk::archive_member_date(path + "(averyveryverylongname.o)");
  mk::archive_member_glob(path.c_str(), "*");
  mk::ar_member_touch(path.c_str(), "a.o");
  return 0;
}
