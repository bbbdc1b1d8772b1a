// LOGONX: User Profile Management for Perl scripts: the local logon, the list of
// logged-on users, logons and logoffs, the last UPM error and readable texts for UPM
// and OS/2 error codes.
//
// UPM is the platform's (platform/upm.h): passwords checked by PAM, the logon state
// kept per user. Strings go through one module-wide call buffer laid out as UPM
// wants it; its fields hold user identifiers and passwords of 8 characters and node
// names of 17 for the user list. Longer values do not fit and are refused with
// UPM_BAD_PARAMETER. The password field is cleared as soon as the call returns.
#include <string.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "perl/frame/frame.h"
#include "platform/sysmsg.h"
#include "platform/upm.h"

namespace {

constexpr std::size_t call_buffer_size = 4096;
constexpr std::size_t userid_field = 9;           // 8 characters and the NUL
constexpr std::size_t password_offset = 9;        // in a logon
constexpr std::size_t password_field = 9;
constexpr std::size_t list_node_field = 18;       // the user list's node, before its counts
constexpr std::size_t logon_node_offset = 18;
constexpr std::size_t logoff_node_offset = 9;

char* call_buffer;
std::uint16_t last_error;

const perl_frame::constant_entry constants[] = {
    {"UPM_ACTIVE", 0xFB19},           {"UPM_ADMIN", 2},
    {"UPM_ALL", 22},                  {"UPM_BAD_AUTHCHECK", 0xFB07},
    {"UPM_BAD_PARAMETER", 0xFB06},    {"UPM_BAD_TYPE", 0xFB02},
    {"UPM_CONFIG", 1},                {"UPM_DNODE", 2},
    {"UPM_DOMAIN", 3},                {"UPM_DOMAIN_MAX_FORCE", 4},
    {"UPM_DOMAIN_VERBOSE", 5},        {"UPM_DUP_ULP_ENTRY", 0xFB25},
    {"UPM_ERROR_MORE_DATA", 0xFB23},  {"UPM_ERROR_NONVAL_LOGON", 0xFB29},
    {"UPM_FAIL_SECURITY", 0xFB05},    {"UPM_FL_DOMVER", 3},
    {"UPM_FL_LOCVER", 1},             {"UPM_FL_NOVER", 2},
    {"UPM_LOCAL", 1},                 {"UPM_LOCAL_HPFS", 21},
    {"UPM_LOGGED", 0xFB12},           {"UPM_LOGGED_ELSEWHERE", 0xFB16},
    {"UPM_LOG_CANCEL", 0xFB08},       {"UPM_LOG_FILE_NOT_FOUND", 0xFB04},
    {"UPM_LOG_INPROC", 0xFB01},       {"UPM_MAX_ENT_EXCEEDED", 0xFB24},
    {"UPM_MAX_ULP_EXCEEDED", 0xFB26}, {"UPM_NODISK", 0xFB27},
    {"UPM_NOMEM", 0xFB03},            {"UPM_NOT_LOGGED", 0xFB10},
    {"UPM_OK", 0},                    {"UPM_OPEN_SESSIONS", 0xFB14},
    {"UPM_PASSWORD_EXP", 0xFB17},     {"UPM_PRIV_ADMIN", 2},
    {"UPM_PRIV_LOCAL_ADMIN", 9},      {"UPM_PRIV_USER", 1},
    {"UPM_PROF_NOT_FOUND", 0xFB28},   {"UPM_PWDLEN", 10},
    {"UPM_REMLEN", 17},               {"UPM_SS_BUSY", 0xFB21},
    {"UPM_SS_DEAD", 0xFB22},          {"UPM_SS_PWDEXPWARNING", 0xFB20},
    {"UPM_SYS_ERROR", 0xFB13},        {"UPM_UIDLEN", 10},
    {"UPM_ULP_LOADED", 0xFB15},       {"UPM_UNAVAIL", 0xFB18},
    {"UPM_USER", 3},
};

struct upm_text {
  unsigned code;
  const char* text;
};
const upm_text upm_texts[] = {
    {0, "Successful."},
    {0xFB01, "Another logon is in process."},
    {0xFB02, "Bad remotetype."},
    {0xFB03, "Cannot allocate required memory."},
    {0xFB04, "An execute file could not be found."},
    {0xFB05, "User not logged, failed security clearance."},
    {0xFB06, "A parameter passed was invalid."},
    {0xFB07, "Authcheck was not valid."},
    {0xFB08, "User has canceled from the logon panel."},
    {0xFB10, "A logon has not occured for this userid."},
    {0xFB12, "A domain logon is currently active."},
    {0xFB13, "An unexpected system error."},
    {0xFB14, "The domain logoff failed, The domain logon has active sessions."},
    {0xFB15, "The local logon failed, a local logon with a user logon profile is active."},
    {0xFB16, "The domain logon failed, the userid is already logged on the domain."},
    {0xFB17, "The users password is expired."},
    {0xFB18, "The logon failed, The remote node or server could not be contacted to process the logon request."},
    {0xFB19, "The domain logon or logoff failed, a domain logon, logoff or net command is in process."},
    {0xFB20, "The local logon succeeded. The users password is expired."},
    {0xFB21, "The local logon failed. The Local security was busy."},
    {0xFB22, "The local logon failed. Local security has terminated unexpectedly."},
    {0xFB23, "More data is available, the buffer provided is not large enough."},
    {0xFB24, "Update failed, the input buffer contains more than 16 entries."},
    {0xFB25, "Two or more entries with the same remote name and user ID were detected."},
    {0xFB26, "Database contains maximum number entries"},
    {0xFB27, "Insufficient disk space was available to process this request"},
    {0xFB28, "Did not find user logon profile for user ID."},
    // The message set has this text too; it is given rather than the bare number.
    {0xFB29, "Non validated Lan Server logons are not allowed with server service started"},
};

// Copies a string argument into a call-buffer field; false when it does not fit
// (or holds a NUL, which would cut it short).
bool put_field(const perl_frame::xs& call, int i, std::size_t offset, std::size_t field) {
  std::string_view v = call.bytes(i);
  if (v.size() >= field || v.find('\0') != std::string_view::npos) return false;
  std::memcpy(call_buffer + offset, v.data(), v.size());
  call_buffer[offset + v.size()] = '\0';
  return true;
}

// An optional string argument put at the end of the buffer's used part.
bool put_node(const perl_frame::xs& call, int i, std::size_t offset, std::size_t field) {
  if (!call.has(i)) {
    call_buffer[offset] = '\0';
    return true;
  }
  return put_field(call, i, offset, field);
}

unsigned word(const perl_frame::xs& call, int i, unsigned fallback) {
  return call.has(i) ? static_cast<std::uint16_t>(call.integer(i)) : fallback;
}

void result_code(perl_frame::xs& call, unsigned rc) {
  if (rc != platform::UPM_OK) last_error = static_cast<std::uint16_t>(rc);
  call.integer_result(rc == platform::UPM_OK);
}

void constant(pTHX_ CV* cv) {
  perl_frame::xs call(aTHX_ cv);
  IV value = perl_frame::constant_value(call.string(0), constants, true);
  int error = errno;
  call.integer_result(value);
  errno = error;
}

void user_pair(pTHX_ perl_frame::xs& call, unsigned rc, const std::string& userid, unsigned type) {
  if (rc != platform::UPM_OK) {
    last_error = static_cast<std::uint16_t>(rc);
    call.empty_result();
    return;
  }
  SV* values[] = {sv_2mortal(newSVpvn(userid.data(), userid.size())), sv_2mortal(newSViv(type))};
  call.list_result(values);
}

void local_user(pTHX_ CV* cv) {
  perl_frame::xs call(aTHX_ cv);
  std::string userid;
  unsigned type = 0;
  unsigned rc = platform::upm_local_user(userid, &type);
  user_pair(aTHX_ call, rc, userid, type);
}

void local_logon(pTHX_ CV* cv) {
  perl_frame::xs call(aTHX_ cv);
  std::string userid;
  unsigned type = 0;
  unsigned rc = platform::upm_local_logon(userid, &type);
  user_pair(aTHX_ call, rc, userid, type);
}

void user_list(pTHX_ CV* cv) {
  perl_frame::xs call(aTHX_ cv);
  unsigned type = word(call, 1, platform::UPM_LOCAL);
  if (!put_node(call, 0, 0, list_node_field)) {
    last_error = platform::UPM_BAD_PARAMETER;
    call.empty_result();
    return;
  }
  std::vector<platform::upm_logged_user> users;
  unsigned rc = platform::upm_user_list(call_buffer, type, users);
  if (rc != platform::UPM_OK) {
    last_error = static_cast<std::uint16_t>(rc);
    call.empty_result();
    return;
  }
  std::vector<SV*> values;
  values.reserve(users.size() * 4);
  for (const platform::upm_logged_user& u : users) {
    values.push_back(sv_2mortal(newSVpvn(u.userid.data(), u.userid.size())));
    values.push_back(sv_2mortal(newSVpvn(u.remote_name.data(), u.remote_name.size())));
    values.push_back(sv_2mortal(newSViv(u.remote_type)));
    values.push_back(sv_2mortal(newSViv(u.session)));
  }
  call.list_result(values);
}

void logoff_call(pTHX_ CV* cv) {
  perl_frame::xs call(aTHX_ cv);
  unsigned type = word(call, 2, platform::UPM_LOCAL);
  if (!put_field(call, 0, 0, userid_field) ||
      !put_node(call, 1, logoff_node_offset, call_buffer_size - logoff_node_offset)) {
    result_code(call, platform::UPM_BAD_PARAMETER);
    return;
  }
  result_code(call, platform::upm_logoff(call_buffer, call_buffer + logoff_node_offset, type));
}

// A logon; `auth_at` is the argument that holds the authorisation check, or -1.
void logon_call(perl_frame::xs& call, int auth_at, int node_at) {
  unsigned authcheck = auth_at >= 0 ? word(call, auth_at, platform::UPM_USER) : platform::UPM_USER;
  unsigned type = word(call, node_at + 1, platform::UPM_LOCAL);
  bool fits = put_field(call, 0, 0, userid_field) && put_field(call, 1, password_offset, password_field) &&
              put_node(call, node_at, logon_node_offset, call_buffer_size - logon_node_offset);
  unsigned rc = platform::UPM_BAD_PARAMETER;
  if (fits) {
    const char* password = call_buffer + password_offset;
    rc = platform::upm_logon(call_buffer, password, strlen(password), call_buffer + logon_node_offset, type,
                             authcheck);
  }
  explicit_bzero(call_buffer + password_offset, password_field);
  result_code(call, rc);
}

void logon(pTHX_ CV* cv) {
  perl_frame::xs call(aTHX_ cv);
  logon_call(call, 2, 3);
}

void logon_user(pTHX_ CV* cv) {
  perl_frame::xs call(aTHX_ cv);
  logon_call(call, -1, 2);
}

void error(pTHX_ CV* cv) {
  perl_frame::xs call(aTHX_ cv);
  IV code = static_cast<std::int16_t>(last_error);
  last_error = 0;
  call.integer_result(code);
}

void message(pTHX_ CV* cv) {
  perl_frame::xs call(aTHX_ cv);
  IV code = call.integer(0);
  std::string text;
  if (code > 0) {
    if (!platform::system_message(static_cast<long>(code), text)) {
      char fallback[64];
      std::snprintf(fallback, sizeof fallback, "OS/2 system error code %d", static_cast<int>(code));
      text = fallback;
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
      text.pop_back();
  } else {
    unsigned low = static_cast<unsigned>(code) & 0xffff;
    for (const upm_text& t : upm_texts) {
      if (t.code == low) text = t.text;
    }
    if (text.empty()) {
      char fallback[64];
      std::snprintf(fallback, sizeof fallback, "UPM error code 0x%04X.", static_cast<unsigned>(code));
      text = fallback;
    }
  }
  std::snprintf(call_buffer, call_buffer_size, "%s", text.c_str());
  call.string_result(call_buffer, std::strlen(call_buffer));
}

const perl_frame::function functions[] = {
    {"constant", constant, "name,arg", 2, 2},
    {"local_user", local_user, "", 0, 0},
    {"user_list", user_list, "remote_node=\"\",remote_type=UPM_LOCAL", 0, 2},
    {"logoff", logoff_call, "userid,remote_node=\"\",remote_type=UPM_LOCAL", 1, 3},
    {"logoff_user", logoff_call, "userid,remote_node=\"\",remote_type=UPM_LOCAL", 1, 3},
    {"local_logon", local_logon, "", 0, 0},
    {"logon", logon, "userid,password,auth_check=UPM_USER,remote_node=\"\",remote_type=UPM_LOCAL", 2, 5},
    {"logon_user", logon_user, "userid,password,remote_node=\"\",remote_type=UPM_LOCAL", 2, 4},
    {"error", error, "", 0, 0},
    {"message", message, "code", 1, 1},
};

void initialise(pTHX) {
  static char buffer[call_buffer_size];
  call_buffer = buffer;
  last_error = 0;
}

}  // namespace

PERL_FRAME_BOOT(boot_LOGONX, "LOGONX", nullptr, functions, initialise)
