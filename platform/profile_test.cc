#include "platform/profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/harness.h"

namespace {

using namespace std::string_literals;
using platform::profile_handle;

unsigned long error_number() { return platform::profile_last_error() & 0xffff; }

std::string value_of(profile_handle h, const char* app, const char* key) {
  std::string v;
  return platform::profile_query(h, app, key, v) ? v : "<failed>";
}

bool write_text(profile_handle h, const char* app, const char* key, const std::string& v) {
  return platform::profile_write(h, app, key, v.data(), static_cast<long>(v.size()));
}

class Profile : public ::testing::Test {
 protected:
  testsupport::ScratchDir dir;
};

TEST_F(Profile, ValuesKeysAndApplicationsRoundTrip) {
  profile_handle h = platform::profile_open((dir / "a.ini").c_str());
  ASSERT_GT(h, 0);
  const std::string binary = "x\0y\0"s;
  EXPECT_TRUE(write_text(h, "App", "bin", binary));
  EXPECT_TRUE(write_text(h, "App", "empty", ""));
  EXPECT_TRUE(write_text(h, "App", "text", "first"));
  EXPECT_TRUE(write_text(h, "App", "text", "second"));
  EXPECT_TRUE(write_text(h, "Other", "k", "v"));

  EXPECT_EQ(value_of(h, "App", "bin"), binary);
  EXPECT_EQ(value_of(h, "App", "empty"), "");
  EXPECT_EQ(value_of(h, "App", "text"), "second");
  unsigned long size = 0;
  ASSERT_TRUE(platform::profile_query_size(h, "App", "bin", &size));
  EXPECT_EQ(size, 4u);
  // Name lists: each name NUL-terminated, one more NUL at the end.
  EXPECT_EQ(value_of(h, nullptr, nullptr), "App\0Other\0\0"s);
  EXPECT_EQ(value_of(h, "App", nullptr), "bin\0empty\0text\0\0"s);

  EXPECT_TRUE(platform::profile_write(h, "App", "text", nullptr, -1));
  EXPECT_EQ(value_of(h, "App", "text"), "<failed>");
  EXPECT_EQ(error_number(), platform::PMERR_NOT_IN_IDX);
  EXPECT_TRUE(platform::profile_write(h, "App", nullptr, nullptr, -1));
  EXPECT_EQ(value_of(h, nullptr, nullptr), "Other\0\0"s);
  EXPECT_EQ(value_of(h, "App", nullptr), "<failed>");
  EXPECT_TRUE(platform::profile_write(h, "Other", nullptr, nullptr, -1));
  EXPECT_EQ(value_of(h, nullptr, nullptr), "") << "an empty list has no bytes at all";

  // Empty names would end a name list early.
  EXPECT_FALSE(write_text(h, "", "k", "v"));
  EXPECT_FALSE(write_text(h, "App", "", "v"));
  EXPECT_EQ(error_number(), platform::PMERR_INVALID_PARM);
  EXPECT_TRUE(platform::profile_close(h));

  // What was written is in the file: another open sees it.
  profile_handle again = platform::profile_open((dir / "a.ini").c_str());
  ASSERT_GT(again, 0);
  EXPECT_NE(again, h);
  EXPECT_TRUE(write_text(again, "App", "k", "kept"));
  platform::profile_close(again);
  again = platform::profile_open((dir / "a.ini").c_str());
  EXPECT_EQ(value_of(again, "App", "k"), "kept");
  platform::profile_close(again);

  struct stat st;
  ASSERT_EQ(stat((dir / "a.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Profile, HandlesThatWereClosedOrNeverOpenedFail) {
  profile_handle h = platform::profile_open((dir / "h.ini").c_str());
  ASSERT_TRUE(platform::profile_close(h));
  for (profile_handle bad : {h, profile_handle{123456}}) {
    std::string v;
    EXPECT_FALSE(platform::profile_close(bad));
    EXPECT_EQ(error_number(), platform::PMERR_INVALID_HINI);
    EXPECT_FALSE(platform::profile_query(bad, "a", "b", v));
    EXPECT_FALSE(write_text(bad, "a", "b", "c"));
    EXPECT_EQ(error_number(), platform::PMERR_INVALID_HINI);
  }
  EXPECT_FALSE(platform::profile_close(platform::HINI_USERPROFILE));
  EXPECT_EQ(platform::profile_open(nullptr), 0);
  EXPECT_EQ(platform::profile_open((dir / "no/such/dir.ini").c_str()), 0);
}

TEST_F(Profile, FilesThatAreNotProfilesAreRefusedAndLeftAlone) {
  // A profile with enough data to span many pages, then damaged in the middle.
  profile_handle h = platform::profile_open((dir / "damaged.ini").c_str());
  for (int i = 0; i < 400; ++i) write_text(h, "App", ("key" + std::to_string(i)).c_str(), std::string(100, 'v'));
  platform::profile_close(h);
  std::string damaged = dir.read("damaged.ini");
  ASSERT_GT(damaged.size(), 8192u);
  for (size_t i = 4096; i < 2 * 4096; ++i) damaged[i] = static_cast<char>(0xa5);  // page 2, whole
  dir.write("damaged.ini", damaged);

  dir.write("text.ini", "[section]\nkey=value\n");
  // A database, but someone else's.
  h = platform::profile_open((dir / "foreign.ini").c_str());
  platform::profile_close(h);
  std::string foreign = dir.read("foreign.ini");
  foreign[68] = 1;  // its application identifier
  dir.write("foreign.ini", foreign);

  for (const char* name : {"damaged.ini", "text.ini", "foreign.ini"}) {
    std::string before = dir.read(name);
    EXPECT_EQ(platform::profile_open((dir / name).c_str()), 0) << name;
    EXPECT_EQ(error_number(), platform::PMERR_INVALID_INI_FILE) << name;
    EXPECT_EQ(dir.read(name), before) << name;
  }
}

TEST_F(Profile, UserAndSystemProfilesAndTheirReset) {
  std::string user = dir / "user.ini", system = dir / "system.ini";
  ASSERT_TRUE(platform::profile_reset(user.c_str(), system.c_str()));
  std::string u, s;
  ASSERT_TRUE(platform::profile_names(u, s));
  EXPECT_EQ(u, user);
  EXPECT_EQ(s, system);

  EXPECT_TRUE(write_text(platform::HINI_SYSTEMPROFILE, "Sys", "k", "system"));
  EXPECT_TRUE(write_text(platform::HINI_SYSTEMPROFILE, "Both", "k", "from system"));
  EXPECT_TRUE(write_text(platform::HINI_PROFILE, "Both", "k", "from user"));  // to the user profile
  EXPECT_EQ(value_of(platform::HINI_USERPROFILE, "Both", "k"), "from user");
  EXPECT_EQ(value_of(platform::HINI_PROFILE, "Both", "k"), "from user");
  EXPECT_EQ(value_of(platform::HINI_PROFILE, "Sys", "k"), "system");
  EXPECT_EQ(value_of(platform::HINI_USERPROFILE, "Sys", "k"), "<failed>");
  EXPECT_EQ(value_of(platform::HINI_PROFILE, nullptr, nullptr), "Both\0Sys\0\0"s);

  dir.write("bad.ini", "not a profile");
  EXPECT_FALSE(platform::profile_reset((dir / "bad.ini").c_str(), system.c_str()));
  ASSERT_TRUE(platform::profile_names(u, s));
  EXPECT_EQ(u, user) << "a failed reset keeps the profiles";
}

// Runs in a fresh copy of this program, since the profile names are settled once
// per process.
TEST(ProfileDefaults, LiveOwnerOnlyInTheHomeDirectory) {
  if (const char* home = std::getenv("PROFILE_DEFAULTS_HOME")) {
    std::string h = home, u, s;
    bool ok = platform::profile_names(u, s) && u == h + "/.os2/os2.ini" && s == h + "/sys.ini" &&
              write_text(platform::HINI_USERPROFILE, "a", "b", "c");
    _exit(ok ? 0 : 1);
  }
  testsupport::ScratchDir dir;
  testsupport::RunOptions options;
  options.args = {"--gtest_filter=ProfileDefaults.LiveOwnerOnlyInTheHomeDirectory"};
  options.env_set = {{"HOME", dir.path()}, {"PROFILE_DEFAULTS_HOME", dir.path()}, {"SYSTEM_INI", dir / "sys.ini"}};
  options.env_unset = {"USER_INI"};
  testsupport::RunResult r = testsupport::run("/proc/self/exe", options);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  struct stat st;
  ASSERT_EQ(stat((dir / ".os2").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((dir / ".os2/os2.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(dir.exists("sys.ini")) << "the system profile is opened only when used";
}

// Switching the user profile keeps the default system profile, which need not exist yet.
TEST(ProfileDefaults, ResetBeforeTheDefaultsWereUsed) {
  if (const char* home = std::getenv("PROFILE_RESET_HOME")) {
    std::string h = home, u, s;
    bool ok = platform::profile_names(u, s) && platform::profile_reset((h + "/mine.ini").c_str(), s.c_str()) &&
              write_text(platform::HINI_SYSTEMPROFILE, "a", "b", "c");
    _exit(ok ? 0 : 1);
  }
  testsupport::ScratchDir dir;
  testsupport::RunOptions options;
  options.args = {"--gtest_filter=ProfileDefaults.ResetBeforeTheDefaultsWereUsed"};
  options.env_set = {{"HOME", dir.path()}, {"PROFILE_RESET_HOME", dir.path()}};
  options.env_unset = {"USER_INI", "SYSTEM_INI"};
  testsupport::RunResult r = testsupport::run("/proc/self/exe", options);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  struct stat st;
  ASSERT_EQ(stat((dir / ".os2/os2sys.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(dir.exists("mine.ini"));
}

}  // namespace
