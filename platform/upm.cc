#include "platform/upm.h"

#include <errno.h>
#include <fcntl.h>
#include <security/pam_appl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/identity.h"

namespace platform {

namespace {

// The directory of the caller's logon state, made owner-only; empty when it cannot
// be made or is not ours alone.
std::string state_directory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string dir;
  if (runtime && runtime[0] == '/') {
    dir = std::string(runtime) + "/os2upm";
  } else {
    dir = "/tmp/os2upm-" + std::to_string(effective_user_id());
  }
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return "";
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != effective_user_id() || (st.st_mode & 077))
    return "";
  return dir;
}

// The state file, locked for the life of the object.
class state_file {
 public:
  state_file() {
    dir_ = state_directory();
    if (dir_.empty()) return;
    lock_ = open((dir_ + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_ < 0) return;
    while (flock(lock_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        close(lock_);
        lock_ = -1;
        return;
      }
    }
  }
  ~state_file() {
    if (lock_ >= 0) close(lock_);
  }
  bool usable() const { return lock_ >= 0; }

  // The local logon, when there is one.
  bool read(std::string& userid, unsigned* privilege, unsigned* session) {
    int fd = open((dir_ + "/logon").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return false;
    buf[n] = '\0';
    char user[256];
    if (std::sscanf(buf, "local %255s %u %u\n", user, privilege, session) != 3) return false;
    userid = user;
    return true;
  }

  bool write(const std::string& userid, unsigned privilege, unsigned session) {
    std::string name = dir_ + "/logon.XXXXXX";
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    std::string text = "local " + userid + " " + std::to_string(privilege) + " " + std::to_string(session) + "\n";
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(name.c_str(), (dir_ + "/logon").c_str()) == 0;
    if (!ok) unlink(name.c_str());
    return ok;
  }

  bool remove() { return unlink((dir_ + "/logon").c_str()) == 0 || errno == ENOENT; }

 private:
  std::string dir_;
  int lock_ = -1;
};

unsigned privilege_of(const char* userid) {
  uid_t uid;
  gid_t gid;
  if (!user_by_name(userid, &uid, &gid)) return UPM_PRIV_USER;
  if (uid == 0) return UPM_PRIV_ADMIN;
  std::string name;
  for (gid_t g : user_groups(userid, gid))
    if (group_name(g, name) && (name == "sudo" || name == "wheel" || name == "admin"))
      return UPM_PRIV_LOCAL_ADMIN;
  return UPM_PRIV_USER;
}

// A user identifier fit for the state file: printable, no blanks.
bool valid_userid(const char* userid) {
  if (!userid || !*userid) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(userid); *p; ++p) {
    if (*p <= ' ' || *p == 0x7f) return false;
  }
  return std::strlen(userid) < 256;
}

struct secret {
  const char* userid;
  const char* password;
  size_t length;
};

// Answers PAM's prompts: the password for a hidden prompt, the user for a visible
// one; its messages are not shown.
int converse(int count, const struct pam_message** messages, struct pam_response** responses, void* data) {
  if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  const secret* s = static_cast<const secret*>(data);
  auto* replies = static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
  if (!replies) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    switch (messages[i]->msg_style) {
      case PAM_PROMPT_ECHO_OFF: {
        char* copy = static_cast<char*>(std::malloc(s->length + 1));
        if (copy) {
          std::memcpy(copy, s->password, s->length);
          copy[s->length] = '\0';
        }
        replies[i].resp = copy;
        break;
      }
      case PAM_PROMPT_ECHO_ON:
        replies[i].resp = strdup(s->userid);
        break;
      default:
        break;
    }
    if ((messages[i]->msg_style == PAM_PROMPT_ECHO_OFF || messages[i]->msg_style == PAM_PROMPT_ECHO_ON) &&
        !replies[i].resp) {
      for (int j = 0; j < i; ++j) {
        if (replies[j].resp) {
          explicit_bzero(replies[j].resp, std::strlen(replies[j].resp));
          std::free(replies[j].resp);
        }
      }
      std::free(replies);
      return PAM_BUF_ERR;
    }
  }
  *responses = replies;
  return PAM_SUCCESS;
}

unsigned upm_code_of(int pam_rc) {
  switch (pam_rc) {
    case PAM_SUCCESS: return UPM_OK;
    case PAM_AUTH_ERR:
    case PAM_USER_UNKNOWN:
    case PAM_MAXTRIES:
    case PAM_CRED_INSUFFICIENT:
    case PAM_PERM_DENIED:
    case PAM_ACCT_EXPIRED: return UPM_FAIL_SECURITY;
    case PAM_NEW_AUTHTOK_REQD:
    case PAM_AUTHTOK_EXPIRED: return UPM_PASSWORD_EXP;
    case PAM_BUF_ERR: return UPM_NOMEM;
    default: return UPM_SYS_ERROR;
  }
}

unsigned check_password(const char* userid, const char* password, size_t length) {
  secret s{userid, password, length};
  struct pam_conv conversation = {converse, &s};
  pam_handle_t* handle = nullptr;
  int rc = pam_start(upm_pam_service, userid, &conversation, &handle);
  if (rc != PAM_SUCCESS) return UPM_SYS_ERROR;
  rc = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  if (rc == PAM_SUCCESS) rc = pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  pam_end(handle, rc);
  return upm_code_of(rc);
}

// Remote types other than the local one: no node can be reached.
unsigned remote_answer(unsigned remote_type) {
  return remote_type == UPM_DNODE || remote_type == UPM_DOMAIN ? UPM_UNAVAIL : UPM_BAD_TYPE;
}

}  // namespace

unsigned upm_local_user(std::string& userid, unsigned* privilege) {
  state_file state;
  if (!state.usable()) return UPM_SYS_ERROR;
  unsigned session;
  return state.read(userid, privilege, &session) ? UPM_OK : UPM_NOT_LOGGED;
}

unsigned upm_local_logon(std::string& userid, unsigned* privilege) { return upm_local_user(userid, privilege); }

unsigned upm_logon(const char* userid, const char* password, size_t password_length, const char* /*node*/,
                   unsigned remote_type, unsigned authcheck) {
  if (remote_type != UPM_LOCAL) return remote_answer(remote_type);
  if (authcheck != UPM_USER && authcheck != UPM_ADMIN && authcheck != UPM_CONFIG) return UPM_BAD_AUTHCHECK;
  if (!valid_userid(userid) || !password) return UPM_BAD_PARAMETER;
  state_file state;
  if (!state.usable()) return UPM_SYS_ERROR;
  std::string current;
  unsigned current_privilege, session;
  if (state.read(current, &current_privilege, &session) && current != userid) return UPM_ULP_LOADED;
  unsigned rc = check_password(userid, password, password_length);
  if (rc != UPM_OK) return rc;
  unsigned privilege = privilege_of(userid);
  if (authcheck != UPM_USER && privilege == UPM_PRIV_USER) return UPM_FAIL_SECURITY;
  return state.write(userid, privilege, 0) ? UPM_OK : UPM_SYS_ERROR;
}

unsigned upm_logoff(const char* userid, const char* /*node*/, unsigned remote_type) {
  if (remote_type != UPM_LOCAL) return remote_answer(remote_type);
  if (!valid_userid(userid)) return UPM_BAD_PARAMETER;
  state_file state;
  if (!state.usable()) return UPM_SYS_ERROR;
  std::string current;
  unsigned privilege, session;
  if (!state.read(current, &privilege, &session) || current != userid) return UPM_NOT_LOGGED;
  return state.remove() ? UPM_OK : UPM_SYS_ERROR;
}

unsigned upm_user_list(const char* /*node*/, unsigned remote_type, std::vector<upm_logged_user>& users) {
  users.clear();
  if (remote_type != UPM_LOCAL && remote_type != UPM_ALL) return remote_answer(remote_type);
  state_file state;
  if (!state.usable()) return UPM_SYS_ERROR;
  upm_logged_user user;
  unsigned privilege;
  if (state.read(user.userid, &privilege, &user.session)) users.push_back(user);
  return UPM_OK;
}

}  // namespace platform
