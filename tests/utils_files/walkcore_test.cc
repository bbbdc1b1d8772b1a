// The file-walking library loaded from outside and called through its exported names.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/harness.h"

namespace {

class WalkcoreLoaded : public testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(TOOLSET_LIB_DIR "/libwalkcore.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (handle_) dlclose(handle_);
  }
  template <typename T>
  T get(const char* name) {
    void* p = dlsym(handle_, name);
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<T>(p);
  }
  void* handle_ = nullptr;
};

TEST_F(WalkcoreLoaded, EveryListedNameResolves) {
  std::ifstream in(testsupport::source_path("libs/walkcore/walkcore.exports"));
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::string name = line.substr(line.find(' ') + 1);
    ++n;
    EXPECT_NE(dlsym(handle_, name.c_str()), nullptr) << name;
  }
  EXPECT_EQ(n, 24);
  EXPECT_EQ(dlsym(handle_, "set_program_name"), nullptr);
  EXPECT_EQ(dlsym(handle_, "readline"), nullptr);
}

TEST_F(WalkcoreLoaded, CallsThroughTheLoadedLibrary) {
  auto dir = get<char* (*)(const char*)>("dirname");
  char* d = dir("/usr/lib");
  EXPECT_STREQ(d, "/usr");
  std::free(d);

  auto match = get<int (*)(const char*, const char*, int)>("fnmatch");
  EXPECT_EQ(match("*.c", ".x.c", 4), 1);
  EXPECT_EQ(match("a/*", "a/b/c", 1), 0);

  struct change;
  auto compile = get<change* (*)(const char*, unsigned)>("mode_compile");
  auto adjust = get<unsigned short (*)(unsigned short, const change*)>("mode_adjust");
  auto release = get<void (*)(change*)>("mode_free");
  change* c = compile("a+X", 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(adjust(040644, c), 0755);
  release(c);

  auto version = get<const char**>("version_string");
  EXPECT_STREQ(*version, "XIL find version 3.8\n");

  auto copy = get<char* (*)(char*, const char*)>("stpcpy");
  char buf[8];
  EXPECT_EQ(copy(buf, "abc"), buf + 3);

  auto mode = get<void (*)(unsigned short, char*)>("mode_string");
  char text[10];
  mode(040750, text);
  EXPECT_EQ(std::string(text, 10), "drwxr-x---");
}

// The library's own routines use its own option variables and error reporter, not the
// C library's routines of the same names that the loading program also has. (os2init
// gives standard output a buffer in the library, which must outlive the dlclose of
// TearDown: everything printed afterwards goes through it.)
TEST_F(WalkcoreLoaded, OptionScannerUsesTheLibrarysVariables) {
  auto start = get<void (*)(int*, char***)>("os2init");
  auto scan = get<int (*)(int, char* const*, const char*)>("getopt");
  int* index = get<int*>("optind");
  char** argument = get<char**>("optarg");
  int* report = get<int*>("opterr");
  ASSERT_TRUE(start && scan && index && argument && report);
  EXPECT_EQ(*index, 0);
  EXPECT_EQ(*report, 1);

  char a0[] = "walker", a1[] = "-x", a2[] = "-a", a3[] = "value", a4[] = "file";
  char* args[] = {a0, a1, a2, a3, a4, nullptr};
  int argc = 5;
  char** argv = args;
  start(&argc, &argv);
  // The flags that mark arguments as never options are not consulted here: "-x" is
  // still taken as an option.
  std::string flags_name = "_" + std::to_string(getpid()) + "_XIL_nonoption_argv_flags_";
  setenv(flags_name.c_str(), "01", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(scan(argc, argv, "a:"), '?');
  EXPECT_EQ(*index, 2);
  EXPECT_EQ(scan(argc, argv, "a:"), 'a');
  EXPECT_STREQ(*argument, "value");
  EXPECT_EQ(*index, 4);
  EXPECT_EQ(scan(argc, argv, "a:"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "walker: illegal option -- x\n");
  unsetenv(flags_name.c_str());
}

TEST_F(WalkcoreLoaded, ExhaustedMemoryReportsThroughTheLibrarysError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer ends the program itself on a failed allocation";
#endif
  auto start = get<void (*)(int*, char***)>("os2init");
  auto allocate = get<void* (*)(size_t)>("xmalloc");
  ASSERT_TRUE(start && allocate);
  char a0[] = "walker";
  char* args[] = {a0, nullptr};
  int argc = 1;
  char** argv = args;
  EXPECT_EXIT(start(&argc, &argv); allocate(static_cast<size_t>(-1) / 2),
              testing::ExitedWithCode(2), "^walker: virtual memory exhausted\n$");
}

}  // namespace
