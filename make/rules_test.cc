#include "make/rules.h"

#include <gtest/gtest.h>

#include <string>

#include "make/filetable.h"
#include "make/rules_test_fixture.h"
#include "make/scripts.h"
#include "tests/support/harness.h"

namespace mk {
namespace {

using RulesTest = testing::PatternRuleTest;

TEST_F(RulesTest, InstallRecordsLengthsAndSuffixPositions) {
  ASSERT_EQ(rule({"%.o", "lib%.a", "x\\%y%"}, {"%.c"}, script("cc")), 1);
  pattern_rule* r = pattern_rules;
  ASSERT_NE(r, nullptr);
  // The quoting backslash is removed; the % found is the unquoted one.
  EXPECT_EQ(r->targets, (std::vector<std::string>{"%.o", "lib%.a", "x%y%"}));
  EXPECT_EQ(r->target_lengths, (std::vector<unsigned>{3, 6, 4}));
  EXPECT_EQ(r->target_suffixes, (std::vector<std::size_t>{1, 4, 4}));
  EXPECT_FALSE(r->terminal);
  EXPECT_EQ(num_pattern_rules, 1u);
}

TEST_F(RulesTest, InstallWithGivenPercentPositions) {
  std::vector<std::size_t> percents{1};
  ASSERT_EQ(install_pattern_rule({"(%.o)"}, &percents, true, deps({"%.c"}), nullptr, false), 1);
  EXPECT_EQ(pattern_rules->target_suffixes[0], 2u);
  EXPECT_TRUE(pattern_rules->terminal);
}

TEST_F(RulesTest, TargetWithoutPercentAborts) {
  EXPECT_DEATH(rule({"foo.o"}, {}, nullptr), "internal error");
}

TEST_F(RulesTest, DuplicatesAndOverride) {
  command_script* first = script("first");
  command_script* second = script("second");
  struct Case {
    const char* what;
    std::vector<std::string> targets2;
    std::vector<std::string> deps2;
    bool override;
    int result;
    const char* listing;
    unsigned count;
  };
  const Case cases[] = {
      {"same rule, override: the new one replaces it at the end", {"%.o"}, {"%.c"}, true, 1,
       "%.x: %.y [other]\n%.o: %.c [second]\n", 2},
      {"same rule, no override: the old one stays", {"%.o"}, {"%.c"}, false, 0,
       "%.o: %.c [first]\n%.x: %.y [other]\n", 2},
      {"other dependencies: both kept", {"%.o"}, {"%.c", "%.h"}, false, 1,
       "%.o: %.c [first]\n%.x: %.y [other]\n%.o: %.c %.h [second]\n", 3},
      {"a dependency list that is a prefix: both kept", {"%.o"}, {}, false, 1,
       "%.o: %.c [first]\n%.x: %.y [other]\n%.o: [second]\n", 3},
      {"every old target equals one new target", {"%.q", "%.o"}, {"%.c"}, true, 1,
       "%.x: %.y [other]\n%.q %.o: %.c [second]\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_rules();
    rule({"%.o"}, {"%.c"}, first);
    rule({"%.x"}, {"%.y"}, script("other"));
    EXPECT_EQ(rule(c.targets2, c.deps2, second, false, c.override), c.result);
    EXPECT_EQ(describe(), c.listing);
    EXPECT_EQ(num_pattern_rules, c.count);
  }
}

TEST_F(RulesTest, ConvertSuffixRulesInSuffixOrder) {
  // Suffixes of this test only, so built-in records do not interfere.
  file_record* suffixes = file_enter(".SUFFIXES");
  dep_record* saved = suffixes->dependencies;
  suffixes->dependencies = deps({".qc", ".qo", ".a"});
  command_script* compile = script("compile");
  command_script* archive = script("archive");
  command_script* link = script("link");
  file_enter(".qc.qo")->commands = compile;
  file_enter(".qc.a")->commands = archive;
  file_enter(".qo")->commands = link;
  file_enter(".qo.qc");  // no commands: not converted
  // A pattern rule already present wins over the converted suffix rule.
  rule({"%.a"}, {"%.qc"}, script("mine"));

  convert_suffix_rules();
  EXPECT_EQ(describe(),
            "%.a: %.qc [mine]\n"
            "%.qc:\n"
            "%.qo: %.qc [compile]\n"
            "(%.o): %.qc [archive]\n"
            "%.qo:\n"
            "%: %.qo [link]\n"
            "%.a:\n");
  free_dep_chain(suffixes->dependencies);
  suffixes->dependencies = saved;
}

TEST_F(RulesTest, LimitsAndMissingDirectories) {
  testsupport::ScratchDir dir;
  dir.mkdir("there");
  std::string there = dir / "there/%.c";
  rule({"%.o", "%.p"}, {"%.c", "nowhere-rel/%.c", there, "lit/eral.h"}, script("a"));
  rule({"%.z"}, {"/no-such-directory-of-rules-test/%.c", "a-very-long-dependency-%.x"},
       script("b"));
  rule({"%.y"}, {"%.w"}, script("c"));
  count_pattern_rule_limits();
  EXPECT_EQ(describe(),
            "%.o %.p: %.c nowhere-rel/%.c " + there + " lit/eral.h [a]\n%.y: %.w [c]\n");
  EXPECT_EQ(num_pattern_rules, 2u);
  EXPECT_EQ(max_pattern_targets, 2u);
  EXPECT_EQ(max_pattern_deps, 4u);
  EXPECT_EQ(max_pattern_dep_length, there.size());
  std::vector<std::uintptr_t> changed;
  for (dep_record* d = pattern_rules->dependencies; d; d = d->next) changed.push_back(d->directory_missing);
  EXPECT_EQ(changed, (std::vector<std::uintptr_t>{0, 1, 0, 0}));
  EXPECT_EQ(last_pattern_rule->targets[0], "%.y");
}

TEST_F(RulesTest, PrintListing) {
  ::testing::internal::CaptureStdout();
  print_pattern_rules();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\n# Implicit Rules\n\n# No implicit rules.\n");

  rule({"%.o", "%.h"}, {"%.c", "x.h"}, nullptr);
  rule({"%"}, {"RCS/%,v"}, nullptr, true);
  rule({"%.q"}, {}, nullptr);
  ::testing::internal::CaptureStdout();
  print_pattern_rules();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\n# Implicit Rules\n"
            "\n%.o %.h: %.c x.h\n"
            "\n%:: RCS/%,v\n"
            "\n%.q:\n"
            "\n# 3 implicit rules, 1 (33.3%) terminal.\n");
}

TEST_F(RulesTest, PrintWithWrongCountIsFatal) {
  rule({"%.o"}, {"%.c"}, nullptr);
  num_pattern_rules = 5;
  EXPECT_EXIT(print_pattern_rules(), ::testing::ExitedWithCode(2),
              "BUG: num_pattern_rules wrong!  5 != 1");
  num_pattern_rules = 1;
}

TEST_F(RulesTest, TableRuleGetsBuiltInScriptAndTerminalFlag) {
  install_table_pattern_rule({"%", "RCS/%,v s.%", "co $<"}, true);
  ASSERT_NE(pattern_rules, nullptr);
  EXPECT_EQ(describe(), "%:: RCS/%,v s.% [co $<]\n");
  EXPECT_FALSE(pattern_rules->commands->has_file_name);
  // A rule of the makefiles with the same patterns is kept.
  TearDown();
  SetUp();
  rule({"%.c"}, {"%.w", "%.ch"}, script("mine"));
  install_table_pattern_rule({"%.c", "%.w %.ch", "$(CTANGLE) $^ $@"}, false);
  EXPECT_EQ(describe(), "%.c: %.w %.ch [mine]\n");
}

TEST_F(RulesTest, FreeWithWrongPreviousAborts) {
  rule({"%.a"}, {}, nullptr);
  rule({"%.b"}, {}, nullptr);
  EXPECT_DEATH(free_pattern_rule(pattern_rules, last_pattern_rule), "internal error");
}

}  // namespace
}  // namespace mk
