// Input nested deeper than the stack allows ends the run with a fatal message and
// status 2. These run on the test's ordinary stack, far smaller than the one make
// itself runs on, so that modest depths reach the limit.
#include <string>

#include <gtest/gtest.h>

#include "make/diagnostics.h"
#include "make/expand.h"
#include "make/filetable.h"
#include "make/update.h"
#include "make/vars.h"

using namespace mk;

namespace {

std::string repeat(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

TEST(Nesting, ExpansionDeeperThanTheStackIsFatal) {
  program_name = "make";
  for (int i = 0; i < 100000; ++i)
    variable_define("C" + std::to_string(i), "$(C" + std::to_string(i + 1) + ")", origin_file, true);
  const std::string cases[] = {
      repeat("$(strip ", 15000) + "a" + repeat(")", 15000),
      repeat("$(", 40000) + "x" + repeat(")", 40000),
      "$(C0)",
  };
  for (const std::string& text : cases)
    EXPECT_EXIT(expand_text(text.c_str()), testing::ExitedWithCode(2),
                "^make: \\*\\*\\* variable references nested too deeply\\.  Stop\\.\n$")
        << text.substr(0, 20);
}

TEST(Nesting, ADependencyChainDeeperThanTheStackIsFatal) {
  program_name = "make";
  const int n = 300000;
  file_record* top = file_enter("deep0");
  file_record* f = top;
  for (int i = 1; i <= n; ++i) {
    file_record* next = file_enter("deep" + std::to_string(i));
    f->is_target = true;
    f->dependencies = new_dep("", next);
    f = next;
  }
  f->is_target = true;
  f->last_modified = time_very_old;
  EXPECT_EXIT(update_file(top, 0), testing::ExitedWithCode(2),
              "^make: \\*\\*\\* dependencies nested too deeply at `deep[0-9]+'\\.  Stop\\.\n$");
}

// Names computed from computed names, with substitutions at several depths: each
// level finds its own closing bracket and colon, however deep it stands.
TEST(Nesting, ComputedNamesWithinComputedNamesKeepTheirMeaning) {
  variable_define("cn_a", "cn_b", origin_file, true);
  variable_define("cn_b", "cn_c", origin_file, true);
  variable_define("cn_c", "deep", origin_file, true);
  variable_define("cn_v", "1.c 2.c", origin_file, true);
  variable_define("cn_n", "cn_v", origin_file, true);
  variable_define("cn_m", "cn_n", origin_file, true);
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"$($($(cn_a)))", "deep"},
      {"[$($($(cn_a))) $($($(cn_a)))]", "[deep deep]"},
      {"$($(cn_n):.c=.o)", "1.o 2.o"},
      {"$($($(cn_m)):.c=.o)", "1.o 2.o"},
      {"$($($(cn_m):.c=.o))", "1.c 2.c"},
      {"$($($(cn_m)):%.c=%.h) $($($(cn_m)))", "1.h 2.h 1.c 2.c"},
      {"${$($(cn_m))}", "1.c 2.c"},
      {"$($(cn_v:.c=)x)", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(std::string(expand_text(c.in)), c.out) << c.in;
}

}  // namespace
