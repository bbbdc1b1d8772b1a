#include "platform/args.h"

#include <glob.h>

#include <cstring>

#include "platform/files.h"

namespace platform {
namespace {

// An expanded vector lives for the rest of the process; this keeps every one made
// reachable (a process that starts its argument handling again, as a test program
// does, makes several).
std::vector<char**>& kept_arguments() {
  static auto* kept = new std::vector<char**>;
  return *kept;
}

bool has_wildcard(const std::string& s) { return s.find_first_of("*?[") != std::string::npos; }

void add_line(std::vector<std::string>& out, const std::string& line, bool wildcards) {
  if (wildcards && has_wildcard(line)) {
    glob_t g{};
    if (glob(line.c_str(), 0, nullptr, &g) == 0 && g.gl_pathc > 0) {
      for (size_t i = 0; i < g.gl_pathc; ++i) out.emplace_back(g.gl_pathv[i]);
      globfree(&g);
      return;
    }
    globfree(&g);
  }
  out.push_back(line);
}

}  // namespace

std::vector<std::string> expand_arguments(int argc, char** argv, bool wildcards_in_files) {
  std::vector<std::string> out;
  for (int i = 0; i < argc && argv[i]; ++i) {
    const char* a = argv[i];
    if (i > 0 && a[0] == '@' && a[1] != '\0') {
      std::string contents;
      if (read_text_file(a + 1, contents) == 0) {
        size_t start = 0;
        while (start < contents.size()) {
          size_t nl = contents.find('\n', start);
          if (nl == std::string::npos) nl = contents.size();
          std::string line = contents.substr(start, nl - start);
          add_line(out, line, wildcards_in_files);
          start = nl + 1;
        }
        continue;
      }
    }
    out.emplace_back(a);
  }
  return out;
}

void expand_arguments_in_place(int* argc, char*** argv, bool wildcards_in_files) {
  bool any = false;
  for (int i = 1; i < *argc; ++i)
    if ((*argv)[i][0] == '@') any = true;
  if (!any) return;
  std::vector<std::string> expanded = expand_arguments(*argc, *argv, wildcards_in_files);
  char** v = new char*[expanded.size() + 1];
  kept_arguments().push_back(v);
  for (size_t i = 0; i < expanded.size(); ++i) v[i] = strdup(expanded[i].c_str());
  v[expanded.size()] = nullptr;
  *argc = static_cast<int>(expanded.size());
  *argv = v;
}

const char* start_utility(int* argc, char*** argv, bool wildcards_in_files) {
  expand_arguments_in_place(argc, argv, wildcards_in_files);
  return *argc > 0 && (*argv)[0] ? (*argv)[0] : "";
}

}  // namespace platform
