// System facts: the default command interpreter, the program search path, the load
// average and the identities of the process.
//
// The default interpreter here is "/bin/sh"; MAKE_SHELL, COMSPEC and OS2_SHELL are
// still consulted first by the callers. PATH is split at ":" and, when empty, is
// "/bin:/usr/bin". Identities are the real ones of the process.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

inline constexpr const char* default_interpreter = "/bin/sh";
inline constexpr char path_list_separator = ':';
inline constexpr const char* default_search_path = "/bin:/usr/bin";
// Tried after the bare name when a program is searched for.
inline constexpr const char* program_extensions[] = {".exe", ".com", ".cmd", ".bat"};

// The one-minute load average; false when the system cannot tell.
bool load_average(double* one_minute);

// Identities.
uid_t real_user_id();
uid_t effective_user_id();
gid_t real_group_id();
gid_t effective_group_id();
std::vector<gid_t> supplementary_groups();
bool user_name(uid_t uid, std::string& name);
bool group_name(gid_t gid, std::string& name);
// The home directory of a user from the system's user database.
bool user_home(const char* user, std::string& home);
bool current_user_home(std::string& home);

}  // namespace platform
