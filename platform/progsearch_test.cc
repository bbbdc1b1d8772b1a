#include "platform/progsearch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "tests/support/harness.h"

namespace {

using platform::program_search;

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

class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : saved_(getcwd(nullptr, 0)) {
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~InDirectory() {
    EXPECT_EQ(chdir(saved_), 0);
    free(saved_);
  }

 private:
  char* saved_;
};

TEST(ProgramSearch, OneRuleForEveryCaller) {
  testsupport::ScratchDir d;
  d.write("one/tool", "#!/bin/sh\n", 0644);  // not executable
  d.write("two/tool", "#!/bin/sh\n", 0755);
  d.write("two/other.cmd", "#!/bin/sh\n", 0755);
  d.write("one/late.exe", "#!/bin/sh\n", 0644);
  d.write("two/late", "#!/bin/sh\n", 0755);
  d.write("one/sub/x", "", 0644);
  d.write("here", "#!/bin/sh\n", 0755);
  const std::string both = d / "one" + ":" + d / "two";
  struct Case {
    const char* name;
    std::string path;
    bool extensions;
    program_search result;
    std::string found;
  };
  const Case cases[] = {
      {"tool", both, true, program_search::executable, d / "two/tool"},
      {"other", both, true, program_search::executable, d / "two/other.cmd"},
      {"other", both, false, program_search::missing, ""},
      // Each directory is done (bare name and extensions) before the next.
      {"late", both, true, program_search::executable, d / "two/late"},
      {"tool", d / "one", true, program_search::not_executable, d / "one/tool"},
      {"late", d / "one", true, program_search::not_executable, d / "one/late.exe"},
      {"sub", d / "one", true, program_search::missing, ""},
      {"missing", both, true, program_search::missing, ""},
      {"./x/y", both, true, program_search::missing, "./x/y"},
      {"", d / "two/tool", true, program_search::executable, d / "two/tool"},
      {"", d / "one/tool", true, program_search::not_executable, d / "one/tool"},
      {"", d / "one/sub", true, program_search::not_executable, d / "one/sub"},
      // An empty element is the current directory.
      {"here", d / "one" + ":", false, program_search::executable, "./here"},
      {"here", "", false, program_search::executable, "./here"},
  };
  InDirectory in(d.path());
  for (const Case& c : cases) {
    // A case without a name searches for its path as a name holding "/".
    const std::string name = *c.name ? std::string(c.name) : c.path;
    std::string found = "left over";
    EXPECT_EQ(platform::search_program(name.c_str(), c.path.c_str(), c.extensions, found), c.result)
        << name << " in " << c.path;
    EXPECT_EQ(found, c.found) << name << " in " << c.path;
  }
  std::string found;
  EXPECT_EQ(platform::search_program("sh", nullptr, false, found), program_search::executable);
  EXPECT_EQ(found, "/bin/sh");
}

TEST(ProgramSearch, UtilitiesSearchPath) {
  testsupport::ScratchDir d;
  d.write("two/tool", "#!/bin/sh\n", 0755);
  {
    PathSetting p(d / "two");
    EXPECT_EQ(platform::find_program("tool"), d / "two/tool");
    errno = 0;
    EXPECT_EQ(platform::find_program("missing"), "");
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(platform::find_program("./x/y"), "./x/y");
  }
  {
    // An empty PATH is the default search path here, not the current directory.
    PathSetting p("");
    InDirectory in(d / "two");
    EXPECT_EQ(platform::find_program("tool"), "");
    EXPECT_EQ(platform::find_program("sh"), "/bin/sh");
  }
}

}  // namespace
