// Identities: the process id, the user and group ids of the process, and the system's user and group
// databases (names, numbers, group lists, home directories).
//
// The ids of the process are the real and effective ones it runs with; nothing here
// changes them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// The ids of the process.
pid_t process_id();
uid_t real_user_id();
uid_t effective_user_id();
gid_t real_group_id();
gid_t effective_group_id();
std::vector<gid_t> supplementary_groups();

// Names of ids, from the user and group databases.
bool user_name(uid_t uid, std::string& name);
bool group_name(gid_t gid, std::string& name);
// A user's numbers, and a group's, by name.
bool user_by_name(const char* name, uid_t* uid, gid_t* gid);
bool group_by_name(const char* name, gid_t* gid);
// Every group the user belongs to: the primary group first, then the others from
// the group database, each once.
std::vector<gid_t> user_groups(const char* name, gid_t primary);

// The home directory of a user from the user database.
bool user_home(const char* user, std::string& home);
// The home directory of the real user of the process.
bool current_user_home(std::string& home);

}  // namespace platform
