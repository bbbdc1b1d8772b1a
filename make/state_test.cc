// Every unit test of make starts from the state of a fresh process: the records one test
// leaves behind (a variable, a rule, a switch, a file) never reach the next, so the
// tests pass in any order (they run shuffled in CI).
#include "make/state.h"

#include <gtest/gtest.h>

#include "make/filetable.h"
#include "make/rules.h"
#include "make/searchpath.h"
#include "make/switches.h"
#include "make/vars.h"

namespace mk {
namespace {

class fresh_state_for_each_test : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { reset_make_state(); }
};

const bool listener_installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new fresh_state_for_each_test);
  return true;
}();

TEST(MakeState, ResetForgetsWhatARunLeaves) {
  variable_define("CC", "cc-of-a-run", origin_file, false);
  file_record* f = file_enter("left.o");
  f->is_target = true;
  file_enter("left.c");
  install_pattern_rule({"%.o"}, nullptr, false, new_dep("%.c"), nullptr, true);
  vpath_define("%.c", ".");
  keep_going = 1;
  job_slots = 4;
  makefiles.push_back("other.mk");
  export_all_variables = true;

  reset_make_state();

  EXPECT_EQ(variable_lookup("CC"), nullptr);
  EXPECT_EQ(file_lookup("left.o"), nullptr);
  EXPECT_FALSE(file_table_may_have("left.c"));
  EXPECT_EQ(pattern_rules, nullptr);
  EXPECT_EQ(num_pattern_rules, 0u);
  EXPECT_TRUE(vpath_directories().empty());
  EXPECT_EQ(keep_going, 0);
  EXPECT_EQ(job_slots, 1u);
  EXPECT_TRUE(makefiles.empty());
  EXPECT_FALSE(export_all_variables);
  // A record held across the reset stays readable, and the name can be entered anew.
  EXPECT_EQ(f->name, "left.o");
  file_record* again = file_enter("left.o");
  EXPECT_NE(again, f);
  EXPECT_FALSE(again->is_target);
  EXPECT_EQ(file_lookup("left.o"), again);
}

}  // namespace
}  // namespace mk
