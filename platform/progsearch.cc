#include "platform/progsearch.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "platform/system.h"

namespace platform {

namespace {

// What a candidate is: 0 nothing to start, 1 a regular file that may not be executed,
// 2 one that may (the test of is_executable_file, with one look at the file).
int candidate_kind(const std::string& candidate) {
  struct stat st;
  if (stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0 ? 2 : 1;
}

}  // namespace

program_search search_program(const char* name, const char* path, bool with_extensions,
                              std::string& found) {
  found.clear();
  if (std::strchr(name, '/')) {
    found = name;
    struct stat st;
    if (stat(name, &st) != 0) return program_search::missing;
    return candidate_kind(found) == 2 ? program_search::executable : program_search::not_executable;
  }
  if (!path) path = default_search_path;
  std::string candidate;
  for (const char* element = path;;) {
    const char* end = std::strchr(element, path_list_separator);
    const std::size_t length = end ? static_cast<std::size_t>(end - element) : std::strlen(element);
    if (length == 0)
      candidate = ".";
    else
      candidate.assign(element, length);
    candidate += '/';
    candidate += name;
    const std::size_t bare = candidate.size();
    const std::size_t tries = with_extensions ? 1 + std::size(program_extensions) : 1;
    for (std::size_t i = 0; i < tries; ++i) {
      candidate.resize(bare);
      if (i > 0) candidate += program_extensions[i - 1];
      const int kind = candidate_kind(candidate);
      if (kind == 2) {
        found = candidate;
        return program_search::executable;
      }
      if (kind == 1 && found.empty()) found = candidate;
    }
    if (!end) break;
    element = end + 1;
  }
  return found.empty() ? program_search::missing : program_search::not_executable;
}

std::string find_program(const char* name) {
  const char* path = getenv("PATH");
  std::string found;
  if (search_program(name, path && *path ? path : nullptr, true, found) == program_search::missing &&
      found.empty())
    errno = ENOENT;
  return found;
}

}  // namespace platform
