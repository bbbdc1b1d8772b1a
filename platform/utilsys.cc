#include "platform/utilsys.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/args.h"
#include "platform/system.h"

namespace platform {

// Keeps the expanded argument vector reachable for the rest of the process (external,
// so that the compiler keeps the store).
char** utility_arguments = nullptr;

const char* start_utility(int* argc, char*** argv, bool wildcards_in_files) {
  expand_arguments_in_place(argc, argv, wildcards_in_files);
  utility_arguments = *argv;
  return *argc > 0 && utility_arguments[0] ? utility_arguments[0] : "";
}

bool user_by_name(const char* name, uid_t* uid, gid_t* gid) {
  struct passwd* pw = getpwnam(name);
  if (!pw) return false;
  if (uid) *uid = pw->pw_uid;
  if (gid) *gid = pw->pw_gid;
  return true;
}

bool group_by_name(const char* name, gid_t* gid) {
  struct group* gr = getgrnam(name);
  if (!gr) return false;
  *gid = gr->gr_gid;
  return true;
}

std::vector<gid_t> user_groups(const char* name, gid_t primary) {
  std::vector<gid_t> groups(16);
  int n = static_cast<int>(groups.size());
  while (getgrouplist(name, primary, groups.data(), &n) < 0) {
    // n now holds the number needed.
    groups.resize(static_cast<size_t>(std::max(n, static_cast<int>(groups.size()) * 2)));
    n = static_cast<int>(groups.size());
  }
  groups.resize(static_cast<size_t>(n));
  std::vector<gid_t> out{primary};
  for (gid_t g : groups)
    if (std::find(out.begin(), out.end(), g) == out.end()) out.push_back(g);
  return out;
}

std::string find_program(const char* name) {
  if (std::strchr(name, '/')) return name;
  const char* path = getenv("PATH");
  std::string dirs = path && *path ? path : default_search_path;
  std::string fallback;
  size_t start = 0;
  for (;;) {
    size_t end = dirs.find(path_list_separator, start);
    std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (dir.empty()) dir = ".";
    std::string base = dir + "/" + name;
    std::string candidates[1 + std::size(program_extensions)];
    candidates[0] = base;
    for (size_t i = 0; i < std::size(program_extensions); ++i) candidates[i + 1] = base + program_extensions[i];
    for (const std::string& c : candidates) {
      struct stat st;
      if (stat(c.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (access(c.c_str(), X_OK) == 0) return c;
      if (fallback.empty()) fallback = c;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (fallback.empty()) errno = ENOENT;
  return fallback;
}

int make_temp_file_beside(const char* beside, std::string& name) {
  const char* slash = std::strrchr(beside, '/');
  std::string dir = slash ? std::string(beside, static_cast<size_t>(slash - beside) + 1) : "";
  std::string pattern = dir + ".tmpXXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  int fd = mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  name = buf.data();
  return fd;
}

}  // namespace platform
