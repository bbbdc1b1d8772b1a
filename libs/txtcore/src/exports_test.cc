// The library exports exactly the names of its export list, and they can be
// called through the dynamic loader.
#include <dlfcn.h>
#include <stdio.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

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
  int* optind_in_lib = static_cast<int*>(dlsym(lib, "optind"));
  ASSERT_NE(optind_in_lib, nullptr);
  dlclose(lib);
}

}  // namespace
