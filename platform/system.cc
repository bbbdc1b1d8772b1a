#include "platform/system.h"

#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

namespace platform {

bool load_average(double* one_minute) {
  double avg[1];
  if (getloadavg(avg, 1) != 1) return false;
  *one_minute = avg[0];
  return true;
}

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
