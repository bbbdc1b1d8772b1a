#include "platform/modules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/rexx.h"

namespace {

TEST(Modules, MissingModuleNamesItself) {
  platform::module_handle h = nullptr;
  char failing[8];
  EXPECT_EQ(platform::load_module("no-such-library-anywhere.so", failing, sizeof failing, &h),
            platform::module_not_found);
  EXPECT_EQ(std::string(failing), "no-such");  // cut to fit the caller's buffer
}

TEST(Modules, RexxNamesLoadTheInterpreterAndItsEntries) {
  for (const char* name : {"REXX", "REXXAPI"}) {
    platform::module_handle h = nullptr;
    ASSERT_EQ(platform::load_module(name, nullptr, 0, &h), 0) << name;
    void* p = nullptr;
    EXPECT_EQ(platform::query_procedure(h, "RexxStart", &p), 0);
    EXPECT_NE(p, nullptr);
    EXPECT_TRUE(platform::address_in_loaded_module(p));
    EXPECT_EQ(platform::query_procedure(h, "NoSuchEntry", &p), platform::procedure_not_found);
    EXPECT_EQ(platform::free_module(h), 0);
  }
}

TEST(Modules, AddressesOutsideModulesAreTold) {
  auto heap = std::make_unique<int>(1);
  EXPECT_FALSE(platform::address_in_loaded_module(heap.get()));
  EXPECT_FALSE(platform::address_in_loaded_module(nullptr));
  EXPECT_TRUE(platform::address_in_loaded_module(reinterpret_cast<void*>(&platform::load_module)));
}

TEST(Rexx, LibraryNameCanBeOverridden) {
  EXPECT_STREQ(platform::rexx_library_name(), "libregina.so.3");
  setenv("TOOLSET_REXX_LIBRARY", "other-rexx.so", 1);
  EXPECT_STREQ(platform::rexx_library_name(), "other-rexx.so");
  unsetenv("TOOLSET_REXX_LIBRARY");
}

TEST(Rexx, InterfaceRunsAProgram) {
  const platform::rexx_entries* rexx = platform::rexx_interface();
  ASSERT_NE(rexx, nullptr);
  static char source[] = "return 6*7";
  RXSTRING instore[2] = {};
  instore[0].strptr = source;
  instore[0].strlength = sizeof source - 1;
  RXSTRING result = {};
  SHORT rc = 0;
  ASSERT_EQ(rexx->start(0, nullptr, "test", instore, "TEST", RXSUBROUTINE, nullptr, &rc, &result), 0);
  ASSERT_NE(result.strptr, nullptr);
  EXPECT_EQ(std::string(result.strptr, result.strlength), "42");
  platform::rexx_free(result.strptr);
  if (instore[1].strptr != nullptr) platform::rexx_free(instore[1].strptr);
}

}  // namespace
