#include "platform/utilsys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "tests/support/harness.h"

namespace {

class PathSetting {
 public:
  explicit PathSetting(const std::string& value) {
    if (const char* p = getenv("PATH")) saved_ = p;
    setenv("PATH", value.c_str(), 1);
  }
  ~PathSetting() { setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

TEST(Lookup, RootUserAndGroup) {
  uid_t uid = 1;
  gid_t gid = 1;
  ASSERT_TRUE(platform::user_by_name("root", &uid, &gid));
  EXPECT_EQ(uid, 0u);
  EXPECT_EQ(gid, 0u);
  ASSERT_TRUE(platform::group_by_name("root", &gid));
  EXPECT_EQ(gid, 0u);
  EXPECT_FALSE(platform::user_by_name("no-such-user-xyz", &uid, &gid));
  EXPECT_FALSE(platform::group_by_name("no-such-group-xyz", &gid));
  std::vector<gid_t> groups = platform::user_groups("root", 0);
  ASSERT_FALSE(groups.empty());
  EXPECT_EQ(groups[0], 0u);
}

TEST(Lookup, FindProgramAlongPath) {
  testsupport::ScratchDir d;
  d.write("one/tool", "#!/bin/sh\n", 0644);   // not executable
  d.write("two/tool", "#!/bin/sh\n", 0755);
  d.write("two/other.cmd", "#!/bin/sh\n", 0755);
  {
    PathSetting p(d / "one" + ":" + d / "two");
    EXPECT_EQ(platform::find_program("tool"), d / "two/tool");
    EXPECT_EQ(platform::find_program("other"), d / "two/other.cmd");
    errno = 0;
    EXPECT_EQ(platform::find_program("missing"), "");
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(platform::find_program("./x/y"), "./x/y");
  }
  {
    PathSetting p(d / "one");
    EXPECT_EQ(platform::find_program("tool"), d / "one/tool");
  }
}

TEST(Lookup, TempFileBesideTarget) {
  testsupport::ScratchDir d;
  std::string name;
  int fd = platform::make_temp_file_beside((d / "target").c_str(), name);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(name.rfind(d.path() + "/", 0), 0u) << name;
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  close(fd);
  unlink(name.c_str());
}

}  // namespace
