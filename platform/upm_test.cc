#include "platform/upm.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/harness.h"

namespace {

// The test's PAM configuration (pam_wrapper with pam_matrix) knows these users;
// CTest preloads pam_wrapper and names the configuration.
constexpr const char* user = "alice";
constexpr const char* password = "Secret1";

class Upm : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1); }
  static bool pam_configured() {
    const char* w = std::getenv("PAM_WRAPPER");
    return w && !std::strcmp(w, "1") && std::getenv("PAM_WRAPPER_SERVICE_DIR");
  }
  static unsigned logon(const char* id, const char* pw, unsigned type = platform::UPM_LOCAL,
                        unsigned authcheck = platform::UPM_USER) {
    return platform::upm_logon(id, pw, std::strlen(pw), "", type, authcheck);
  }
  testsupport::ScratchDir runtime;
};

TEST_F(Upm, LogonCheckedByPamThenListedAndLoggedOff) {
  if (!pam_configured()) GTEST_SKIP() << "pam_wrapper is not preloaded (libpam-wrapper missing?)";
  std::string id;
  unsigned privilege = 0;
  EXPECT_EQ(platform::upm_local_user(id, &privilege), platform::UPM_NOT_LOGGED);

  EXPECT_EQ(logon(user, "wrong"), platform::UPM_FAIL_SECURITY);
  EXPECT_EQ(logon("nobody-here", password), platform::UPM_FAIL_SECURITY);
  EXPECT_EQ(platform::upm_local_user(id, &privilege), platform::UPM_NOT_LOGGED);

  ASSERT_EQ(logon(user, password), platform::UPM_OK);
  ASSERT_EQ(platform::upm_local_user(id, &privilege), platform::UPM_OK);
  EXPECT_EQ(id, user);
  EXPECT_EQ(privilege, platform::UPM_PRIV_USER);
  ASSERT_EQ(platform::upm_local_logon(id, &privilege), platform::UPM_OK);
  EXPECT_EQ(id, user);

  std::vector<platform::upm_logged_user> users;
  for (unsigned type : {platform::UPM_LOCAL, platform::UPM_ALL}) {
    ASSERT_EQ(platform::upm_user_list("", type, users), platform::UPM_OK);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].userid, user);
    EXPECT_EQ(users[0].remote_type, platform::UPM_LOCAL);
    EXPECT_EQ(users[0].remote_name, "");
  }

  // One local logon at a time; the same user may log on again.
  EXPECT_EQ(logon("bob", "hunter2"), platform::UPM_ULP_LOADED);
  EXPECT_EQ(logon(user, password), platform::UPM_OK);
  // Only an administrator passes the administrator check.
  EXPECT_EQ(logon(user, password, platform::UPM_LOCAL, platform::UPM_ADMIN), platform::UPM_FAIL_SECURITY);

  struct stat st;
  ASSERT_EQ(stat((runtime / "os2upm").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((runtime / "os2upm/logon").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(runtime.read("os2upm/logon").find(password), std::string::npos) << "no password is kept";

  EXPECT_EQ(platform::upm_logoff("bob", "", platform::UPM_LOCAL), platform::UPM_NOT_LOGGED);
  EXPECT_EQ(platform::upm_logoff(user, "", platform::UPM_LOCAL), platform::UPM_OK);
  EXPECT_EQ(platform::upm_logoff(user, "", platform::UPM_LOCAL), platform::UPM_NOT_LOGGED);
  ASSERT_EQ(platform::upm_user_list("", platform::UPM_LOCAL, users), platform::UPM_OK);
  EXPECT_TRUE(users.empty());
}

TEST_F(Upm, RemoteNodesAreUnreachableAndBadRequestsRefused) {
  std::vector<platform::upm_logged_user> users;
  struct row {
    unsigned got;
    unsigned want;
  };
  const row rows[] = {
      {logon(user, password, platform::UPM_DNODE), platform::UPM_UNAVAIL},
      {logon(user, password, platform::UPM_DOMAIN), platform::UPM_UNAVAIL},
      {platform::upm_logoff(user, "node", platform::UPM_DOMAIN), platform::UPM_UNAVAIL},
      {platform::upm_user_list("node", platform::UPM_DNODE, users), platform::UPM_UNAVAIL},
      {logon(user, password, 7), platform::UPM_BAD_TYPE},
      {logon(user, password, platform::UPM_LOCAL, 9), platform::UPM_BAD_AUTHCHECK},
      {logon("", password), platform::UPM_BAD_PARAMETER},
      {logon("two words", password), platform::UPM_BAD_PARAMETER},
      {platform::upm_logoff("", "", platform::UPM_LOCAL), platform::UPM_BAD_PARAMETER},
  };
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) EXPECT_EQ(rows[i].got, rows[i].want) << "row " << i;
}

TEST_F(Upm, AStateDirectoryOthersCanReachIsNotUsed) {
  ASSERT_EQ(mkdir((runtime / "os2upm").c_str(), 0755), 0);
  std::string id;
  unsigned privilege;
  EXPECT_EQ(platform::upm_local_user(id, &privilege), platform::UPM_SYS_ERROR);
}

}  // namespace
