#include "make/reader.h"

#include <cstdlib>

#include "make/filetable.h"
#include "platform/system.h"

namespace mk {

// Simplest behaviour until the reader is built: the default makefile names are
// recorded as don't-care makefiles and nothing is read.
dep_record* makefiles_read_all(std::vector<std::string>* makefile_names) {
  dep_record* chain = nullptr;
  if (makefile_names && !makefile_names->empty()) {
    for (const auto& name : *makefile_names) {
      dep_record* d = new_dep(name, file_enter(name));
      d->next = chain;
      chain = d;
    }
  }
  return chain;
}

void include_path_build(const std::vector<std::string>&) {}

std::optional<std::string> tilde_expand(const std::string& name) {
  if (name.empty() || name[0] != '~') return name;
  if (name.size() == 1 || name[1] == '/') {
    const char* home = std::getenv("HOME");
    std::string h;
    if (home) h = home;
    else if (!platform::current_user_home(h)) return std::nullopt;
    return h + name.substr(1);
  }
  auto slash = name.find('/');
  std::string user = name.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string h;
  if (!platform::user_home(user.c_str(), h)) return std::nullopt;
  return slash == std::string::npos ? h : h + name.substr(slash);
}

}  // namespace mk
