// The tree walk of dllwalk: one line per module, indented two spaces per level,
// each imported module resolved as the system's loader would and listed beneath the
// module that needs it.
//
// A module already on the current path (two modules that import each other, or one
// that imports itself) is listed once more and not walked again, so every walk ends;
// a module needed by several others is still listed under each of them. Paths are
// printed made absolute, with "." and ".." folded away.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/libsearch.h"

namespace dllwalk {

class walker {
 public:
  walker(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}
  // Lists the file at `path` (already normalised) and everything it needs.
  void list_file(const std::string& path);

 private:
  void list_file(const std::string& path,
                 const std::vector<platform::elf_search_list>& parent_rpaths);
  void message(const char* text);

  std::FILE* out_;
  std::FILE* err_;
  int depth_ = 0;
  std::vector<std::string> current_path_;
};

// The whole program: finds the starting file along PATH (retrying once with ".exe")
// and lists it. Returns the exit status.
int run(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace dllwalk
