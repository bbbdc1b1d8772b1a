// The directory part of a path; only "/" separates components.
#include <cstdlib>
#include <cstring>

#include "libs/walkcore/walkcore.h"

extern "C" char* dirname(const char* path) {
  const char* slash = std::strrchr(path, '/');
  size_t len;
  if (!slash) {
    path = ".";
    len = 1;
  } else {
    // Drop the slashes right before the last one, but keep at least one character.
    while (slash > path && slash[-1] == '/') --slash;
    len = slash == path ? 1 : static_cast<size_t>(slash - path);
  }
  char* out = static_cast<char*>(std::malloc(len + 1));
  if (!out) return nullptr;
  std::memcpy(out, path, len);
  out[len] = '\0';
  return out;
}
