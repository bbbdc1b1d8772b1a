// Reads the names of a directory into one block of NUL-terminated names.
#include <dirent.h>

#include <cstdlib>
#include <cstring>

#include "libs/walkcore/walkcore.h"

// Every entry but "." and ".." in the order the system gives them, the block ended
// by an extra NUL; it grows in steps of 1024 bytes. Null when the directory cannot be
// read or memory runs out.
extern "C" char* savedir(const char* dir, unsigned size) {
  DIR* d = opendir(dir);
  if (!d) return nullptr;
  size_t capacity = size;
  char* block = static_cast<char*>(std::malloc(capacity ? capacity : 1));
  if (!block) {
    closedir(d);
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
  while (struct dirent* e = readdir(d)) {
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    size_t len = std::strlen(name) + 1;
    if (!reserve(len)) {
      std::free(block);
      closedir(d);
      return nullptr;
    }
    std::memcpy(block + used, name, len);
    used += len;
  }
  if (!reserve(1)) {
    std::free(block);
    closedir(d);
    return nullptr;
  }
  block[used] = '\0';
  closedir(d);
  return block;
}
