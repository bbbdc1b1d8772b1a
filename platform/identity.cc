#include "platform/identity.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

pid_t process_id() { return getpid(); }
uid_t real_user_id() { return getuid(); }
uid_t effective_user_id() { return geteuid(); }
gid_t real_group_id() { return getgid(); }
gid_t effective_group_id() { return getegid(); }

std::vector<gid_t> supplementary_groups() {
  int n = getgroups(0, nullptr);
  if (n <= 0) return {};
  std::vector<gid_t> groups(static_cast<size_t>(n));
  n = getgroups(n, groups.data());
  groups.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return groups;
}

bool user_name(uid_t uid, std::string& name) {
  struct passwd* pw = getpwuid(uid);
  if (!pw) return false;
  name = pw->pw_name;
  return true;
}

bool group_name(gid_t gid, std::string& name) {
  struct group* gr = getgrgid(gid);
  if (!gr) return false;
  name = gr->gr_name;
  return true;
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

bool user_home(const char* user, std::string& home) {
  struct passwd* pw = getpwnam(user);
  if (!pw || !pw->pw_dir) return false;
  home = pw->pw_dir;
  return true;
}

bool current_user_home(std::string& home) {
  struct passwd* pw = getpwuid(getuid());
  if (!pw || !pw->pw_dir) return false;
  home = pw->pw_dir;
  return true;
}

}  // namespace platform
