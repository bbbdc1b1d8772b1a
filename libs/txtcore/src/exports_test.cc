// The library exports exactly the names of its export list, and they can be
// called through the dynamic loader.
#include <dlfcn.h>
#include <getopt.h>
#include <stdio.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "sanitizer.h"

namespace {

std::set<std::string> listed_names() {
  std::ifstream in(TXTCORE_EXPORT_LIST);
  std::set<std::string> names;
  std::string line;
  int expected_ordinal = 1;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int ordinal;
    std::string name;
    fields >> ordinal >> name;
    EXPECT_EQ(ordinal, expected_ordinal++) << line;
    names.insert(name);
  }
  return names;
}

std::set<std::string> dynamic_symbols(const std::string& library) {
  std::set<std::string> names;
  const std::string command = "nm -D --defined-only " + library;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return names;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) {
    std::istringstream fields(buf);
    std::string value, type, name;
    fields >> value >> type >> name;
    if (!name.empty()) names.insert(name.substr(0, name.find('@')));
  }
  pclose(p);
  return names;
}

TEST(Exports, DynamicSymbolTableHoldsExactlyTheListedNames) {
  const std::set<std::string> listed = listed_names();
  EXPECT_EQ(listed.size(), 29u);
  EXPECT_EQ(dynamic_symbols(TXTCORE_LIBRARY_PATH), listed);
}

// This program does not link the library: it is loaded as any outside caller would,
// with the C library's routines and data of the same names loaded before it.
TEST(Exports, RoutinesAreCallableThroughTheirNames) {
  void* lib = dlopen(TXTCORE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using md5_fn = void* (*)(const char*, size_t, void*);
  auto md5 = reinterpret_cast<md5_fn>(dlsym(lib, "md5_buffer"));
  ASSERT_NE(md5, nullptr);
  unsigned char digest[16];
  md5("abc", 3, digest);
  EXPECT_EQ(digest[0], 0x90);
  EXPECT_EQ(digest[15], 0x72);
  using case_fn = int (*)(int);
  auto to_lower = reinterpret_cast<case_fn>(dlsym(lib, "ToLower"));
  ASSERT_NE(to_lower, nullptr);
  EXPECT_EQ(to_lower('A'), 'a');

  // The scanner works on the variables the library exports.
  using getopt_fn = int (*)(int, char* const*, const char*, const struct option*, int*);
  auto scan = reinterpret_cast<getopt_fn>(dlsym(lib, "getopt_long"));
  int* lib_optind = static_cast<int*>(dlsym(lib, "optind"));
  char** lib_optarg = static_cast<char**>(dlsym(lib, "optarg"));
  ASSERT_TRUE(scan && lib_optind && lib_optarg);
  char prog[] = "prog", x[] = "x", a[] = "-a", val[] = "val", b[] = "-b";
  char* args[] = {prog, x, a, val, b, nullptr};
  std::string seen;
  for (int c; (c = scan(5, args, "a:b", nullptr, nullptr)) != -1;) {
    seen += static_cast<char>(c);
    if (*lib_optarg) seen += std::string("=") + *lib_optarg + " ";
  }
  EXPECT_EQ(seen, "a=val b");
  EXPECT_EQ(*lib_optind, 4);
  EXPECT_STREQ(args[4], "x");

  // The library's own calls reach its routines: xmalloc reports through its error,
  // with the name given to set_program_name.
  auto set_name = reinterpret_cast<void (*)(const char*)>(dlsym(lib, "set_program_name"));
  auto allocate = reinterpret_cast<void* (*)(size_t)>(dlsym(lib, "xmalloc"));
  ASSERT_TRUE(set_name && allocate);
  set_name("outside-caller");
  if (!address_sanitizer) {
    EXPECT_EXIT(allocate(static_cast<size_t>(-1) / 2), testing::ExitedWithCode(1),
                "^outside-caller: Memory exhausted\n$");
  }
  dlclose(lib);
}

}  // namespace
