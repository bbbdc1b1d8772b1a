// Reads the names of a directory into one block of NUL-terminated names.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "libs/walkcore/walkcore.h"
#include "platform/dirscan.h"

// Every entry but "." and ".." in the order the system gives them, the block ended
// by an extra NUL; it grows in steps of 1024 bytes. Null when the directory cannot be
// read or memory runs out.
extern "C" char* savedir(const char* dir, unsigned size) {
  platform::directory_stream* d = platform::open_directory(dir);
  if (!d) return nullptr;
  size_t capacity = size;
  char* block = static_cast<char*>(std::malloc(capacity ? capacity : 1));
  if (!block) {
    platform::close_directory(d);
    return nullptr;
  }
  size_t used = 0;
  auto reserve = [&](size_t need) {
    if (used + need <= capacity) return true;
    size_t grown = capacity;
    while (used + need > grown) grown += 1024;
    char* bigger = static_cast<char*>(std::realloc(block, grown));
    if (!bigger) return false;
    block = bigger;
    capacity = grown;
    return true;
  };
  const char* name;
  std::uint64_t inode;
  while (platform::read_directory(d, &name, &inode)) {
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    size_t len = std::strlen(name) + 1;
    if (!reserve(len)) {
      std::free(block);
      platform::close_directory(d);
      return nullptr;
    }
    std::memcpy(block + used, name, len);
    used += len;
  }
  if (!reserve(1)) {
    std::free(block);
    platform::close_directory(d);
    return nullptr;
  }
  block[used] = '\0';
  platform::close_directory(d);
  return block;
}
