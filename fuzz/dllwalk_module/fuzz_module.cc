// Feeds arbitrary bytes to dllwalk as a module file: the reader over the bytes in
// memory, then the whole walk over them as a file that LIBPATH also finds as
// SELF.DLL, so that imports of itself (cycles) are reached too.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "os2tools/dllwalk/module_reader.h"
#include "os2tools/dllwalk/walk.h"

namespace {

struct setting {
  std::string dir, file;
  std::FILE* sink = nullptr;
};

const setting& the_setting() {
  static setting s = [] {
    setting made;
    char pattern[] = "/tmp/fuzzdllwalkXXXXXX";
    if (char* dir = mkdtemp(pattern)) {
      made.dir = dir;
      made.file = made.dir + "/SELF.DLL";
      setenv("LIBPATH", dir, 1);
    }
    made.sink = std::fopen("/dev/null", "w");
    return made;
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dllwalk::memory_source source(data, size);
  dllwalk::module_info info = dllwalk::read_module(source);
  // An LX import name carries a one-byte length; ELF names have no such bound.
  if (info.format == dllwalk::module_format::lx)
    for (const std::string& name : info.imports)
      if (name.size() > 255) __builtin_trap();

  const setting& s = the_setting();
  if (s.dir.empty() || !s.sink) return 0;
  std::FILE* f = std::fopen(s.file.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  dllwalk::walker(s.sink, s.sink).list_file(s.file);
  return 0;
}
