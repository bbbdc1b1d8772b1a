// User Profile Management: local logons checked by PAM, and the logon state.
//
// A local logon checks the user's password through PAM under the service name
// "logonx" (so it checks the system's own accounts unless /etc/pam.d/logonx says
// otherwise). The password is handed to PAM only through its conversation and is
// never stored, logged or echoed. The logon state (who is logged on locally, with
// which privilege) is kept per account running the caller, in a file of
// $XDG_RUNTIME_DIR/os2upm/ (or /tmp/os2upm-UID/ without a runtime directory),
// owner-only and replaced atomically. There is one local logon at a time.
//
// There are no remote nodes or domains here: every call for one answers
// UPM_UNAVAIL, as for a node that cannot be contacted. local_logon shows no logon
// panel: it reports the local logon when there is one, else UPM_NOT_LOGGED.
// The privilege of a user is UPM_PRIV_ADMIN for root, UPM_PRIV_LOCAL_ADMIN for a
// member of the groups sudo, wheel or admin, and UPM_PRIV_USER otherwise.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Remote types, authorisation checks and privileges.
inline constexpr unsigned UPM_LOCAL = 1;
inline constexpr unsigned UPM_DNODE = 2;
inline constexpr unsigned UPM_DOMAIN = 3;
inline constexpr unsigned UPM_ALL = 22;
inline constexpr unsigned UPM_CONFIG = 1;
inline constexpr unsigned UPM_ADMIN = 2;
inline constexpr unsigned UPM_USER = 3;
inline constexpr unsigned UPM_PRIV_USER = 1;
inline constexpr unsigned UPM_PRIV_ADMIN = 2;
inline constexpr unsigned UPM_PRIV_LOCAL_ADMIN = 9;

// Return codes.
inline constexpr unsigned UPM_OK = 0;
inline constexpr unsigned UPM_BAD_TYPE = 0xFB02;
inline constexpr unsigned UPM_NOMEM = 0xFB03;
inline constexpr unsigned UPM_FAIL_SECURITY = 0xFB05;
inline constexpr unsigned UPM_BAD_PARAMETER = 0xFB06;
inline constexpr unsigned UPM_BAD_AUTHCHECK = 0xFB07;
inline constexpr unsigned UPM_NOT_LOGGED = 0xFB10;
inline constexpr unsigned UPM_SYS_ERROR = 0xFB13;
inline constexpr unsigned UPM_ULP_LOADED = 0xFB15;
inline constexpr unsigned UPM_PASSWORD_EXP = 0xFB17;
inline constexpr unsigned UPM_UNAVAIL = 0xFB18;

inline constexpr const char* upm_pam_service = "logonx";

struct upm_logged_user {
  std::string userid;
  unsigned remote_type = UPM_LOCAL;
  std::string remote_name;
  unsigned session = 0;
};

// The local logon: its user and privilege.
unsigned upm_local_user(std::string& userid, unsigned* privilege);
unsigned upm_local_logon(std::string& userid, unsigned* privilege);

// Logs a user on: the password is checked, then the user must hold the privilege
// that `authcheck` asks for (UPM_USER: any; UPM_ADMIN, UPM_CONFIG: an administrator).
// `password` points at `password_length` bytes and need not end in a NUL.
unsigned upm_logon(const char* userid, const char* password, size_t password_length, const char* node,
                   unsigned remote_type, unsigned authcheck);
// Logs a user off.
unsigned upm_logoff(const char* userid, const char* node, unsigned remote_type);
// The logged-on users (UPM_LOCAL or UPM_ALL).
unsigned upm_user_list(const char* node, unsigned remote_type, std::vector<upm_logged_user>& users);

}  // namespace platform
