#include "make/implicit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "make/dircache.h"
#include "make/dircache_test.h"
#include "make/filetable.h"
#include "make/rules.h"
#include "make/rules_test_fixture.h"
#include "make/switches.h"
#include "tests/support/harness.h"

namespace mk {
namespace {

// Each test uses names of its own: the file table lives for the whole process.
class ImplicitTest : public testing::PatternRuleTest {
 protected:
  void TearDown() override {
    debug = 0;
    PatternRuleTest::TearDown();
  }

  // A name the search finds without touching the file system.
  static file_record* known(const std::string& name) { return file_enter(name); }

  static std::vector<std::string> dep_names(const file_record* f) {
    std::vector<std::string> names;
    for (dep_record* d = f->dependencies; d; d = d->next) names.push_back(d->dep_name());
    return names;
  }

  bool search(file_record* f, std::string* trace = nullptr) {
    count_pattern_rule_limits();
    if (!trace) return find_implicit_rule(f, 0);
    debug = 1;
    ::testing::internal::CaptureStdout();
    bool found = find_implicit_rule(f, 0);
    *trace = ::testing::internal::GetCapturedStdout();
    debug = 0;
    return found;
  }
};

TEST_F(ImplicitTest, DirectRuleWithExistingSource) {
  command_script* compile = script("compile");
  rule({"%.o"}, {"%.c"}, compile);
  known("t1foo.c");
  file_record* f = file_enter("t1foo.o");
  std::string trace;
  ASSERT_TRUE(search(f, &trace));
  EXPECT_EQ(dep_names(f), (std::vector<std::string>{"t1foo.c"}));
  EXPECT_EQ(f->dependencies->file, file_lookup("t1foo.c"));
  EXPECT_EQ(f->stem, "t1foo");
  EXPECT_EQ(f->commands, compile);
  EXPECT_EQ(trace,
            "Looking for an implicit rule for `t1foo.o'.\n"
            "Trying pattern rule with stem `t1foo'.\n"
            "Trying implicit dependency `t1foo.c'.\n");
}

TEST_F(ImplicitTest, PatternWithoutDirectoryMatchesInSubdirectory) {
  rule({"%.o"}, {"%.c", "common.h"}, script("compile"));
  known("t2sub/foo.c");
  known("common.h");
  file_record* f = file_enter("t2sub/foo.o");
  ASSERT_TRUE(search(f));
  EXPECT_EQ(dep_names(f), (std::vector<std::string>{"t2sub/foo.c", "common.h"}));
  EXPECT_EQ(f->stem, "t2sub/foo");
}

TEST_F(ImplicitTest, PatternWithDirectoryMatchesWholeName) {
  testsupport::ScratchDir dir;
  dir.mkdir("src");
  rule({dir / "obj/%.o"}, {dir / "src/%.c"}, script("compile"));
  known(dir / "src/t3x.c");
  file_record* f = file_enter(dir / "obj/t3x.o");
  ASSERT_TRUE(search(f));
  EXPECT_EQ(dep_names(f), (std::vector<std::string>{dir / "src/t3x.c"}));
  EXPECT_EQ(f->stem, "t3x");
  EXPECT_FALSE(search(file_enter(dir / "other/t3x.o")));
}

TEST_F(ImplicitTest, ChainThroughIntermediateFile) {
  command_script* compile = script("compile");
  command_script* yacc = script("yacc");
  rule({"%.o"}, {"%.c"}, compile);
  rule({"%.c"}, {"%.y"}, yacc);
  known("t4foo.y");
  file_record* f = file_enter("t4foo.o");
  std::string trace;
  ASSERT_TRUE(search(f, &trace));
  EXPECT_EQ(dep_names(f), (std::vector<std::string>{"t4foo.c"}));
  file_record* c = file_lookup("t4foo.c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(f->dependencies->file, c);
  EXPECT_TRUE(c->intermediate);
  EXPECT_TRUE(c->implicit_searched);
  EXPECT_EQ(c->commands, yacc);
  EXPECT_EQ(c->stem, "t4foo");
  ASSERT_NE(c->dependencies, nullptr);
  EXPECT_EQ(c->dependencies->file, file_lookup("t4foo.y"));
  EXPECT_EQ(f->commands, compile);
  EXPECT_EQ(trace,
            "Looking for an implicit rule for `t4foo.o'.\n"
            "Trying pattern rule with stem `t4foo'.\n"
            "Trying implicit dependency `t4foo.c'.\n"
            "Trying pattern rule with stem `t4foo'.\n"
            "Trying implicit dependency `t4foo.c'.\n"
            "Looking for a rule with intermediate file `t4foo.c'.\n"
            " Avoiding implicit rule recursion.\n"
            " Trying pattern rule with stem `t4foo'.\n"
            " Trying implicit dependency `t4foo.y'.\n");
}

TEST_F(ImplicitTest, FailedIntermediateIsMarkedImpossible) {
  rule({"%.o"}, {"%.c"}, script("compile"));
  rule({"%.c"}, {"%.y"}, script("yacc"));
  file_record* f = file_enter("t5foo.o");
  EXPECT_FALSE(search(f));
  EXPECT_TRUE(file_is_impossible("t5foo.c"));
  EXPECT_EQ(f->dependencies, nullptr);
  EXPECT_FALSE(f->stem.has_value());
  std::string trace;
  EXPECT_FALSE(search(file_enter("t5foo.o"), &trace));
  EXPECT_NE(trace.find("Rejecting impossible implicit dependency `t5foo.c'.\n"),
            std::string::npos);
  // Dropped for good: not tried again in the second pass.
  EXPECT_EQ(trace.find("Looking for a rule with intermediate file"), std::string::npos);
}

TEST_F(ImplicitTest, MatchAnythingRules) {
  struct Case {
    const char* what;
    const char* name;
    const char* dependency;  // a known name, or null
    bool single_suffix_rule;  // a "%.t6c" rule without dependencies or commands
    bool found;
  };
  const Case cases[] = {
      {"a name matched only by match-anything rules may use them", "t6a", "t6a.z", false, true},
      {"a specific match keeps non-terminal match-anything rules away", "t6b.o", "t6b.o.z",
       false, false},
      {"a single-suffix rule keeps them away too", "t6c.t6c", "t6c.t6c.z", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_rules();
    rule({"%.o"}, {"%.c"}, script("compile"));
    rule({"%"}, {"%.z"}, script("unzip"));
    if (c.single_suffix_rule) rule({"%.t6c"}, {}, nullptr);
    known(c.dependency);
    file_record* f = file_enter(c.name);
    EXPECT_EQ(search(f), c.found);
  }
}

TEST_F(ImplicitTest, TerminalRuleNeedsExistingDependency) {
  // The dependency's directory must exist for a name in it to count as found.
  testsupport::ScratchDir dir;
  dir.mkdir("RCS");
  const std::string rcs = dir / "RCS/";
  command_script* checkout = script("checkout");
  rule({"%"}, {rcs + "%,v"}, checkout, true);
  rule({"%,v"}, {"%.src"}, script("make-v"));
  known(rcs + "t7b.src");
  // RCS/t7b,v could be made from t7b.src, but a terminal rule is never chained.
  EXPECT_FALSE(search(file_enter("t7b")));
  known(rcs + "t7a,v");
  file_record* f = file_enter("t7a");
  ASSERT_TRUE(search(f));
  EXPECT_EQ(dep_names(f), (std::vector<std::string>{rcs + "t7a,v"}));
  // The dependency of a terminal rule is not searched for implicitly.
  EXPECT_TRUE(file_lookup(rcs + "t7a,v")->implicit_searched);
  EXPECT_EQ(f->commands, checkout);
}

TEST_F(ImplicitTest, TerminalRuleInChainMarksItsDependency) {
  rule({"%.o"}, {"%.c"}, script("compile"));
  rule({"%.c"}, {"%.c,v"}, script("checkout"), true);
  known("t8.c,v");
  file_record* f = file_enter("t8.o");
  ASSERT_TRUE(search(f));
  file_record* c = file_lookup("t8.c");
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->intermediate);
  EXPECT_TRUE(file_lookup("t8.c,v")->implicit_searched);
}

TEST_F(ImplicitTest, ArchiveMemberForm) {
  rule({"(%.o)"}, {"%.c"}, script("archive"));
  known("t9x.c");
  file_record* f = file_enter("t9lib.a(t9x.o)");
  std::string trace;
  ASSERT_TRUE(search(f, &trace));
  EXPECT_EQ(dep_names(f), (std::vector<std::string>{"t9x.c"}));
  EXPECT_EQ(f->stem, "t9x");
  EXPECT_NE(trace.find("Looking for archive-member implicit rule for `t9lib.a(t9x.o)'.\n"),
            std::string::npos);
}

TEST_F(ImplicitTest, SeveralTargetsGiveAlsoMakes) {
  rule({"%.tab.c", "%.tab.h", "%.out"}, {"%.y"}, script("bison"));
  known("t10.y");
  file_record* f = file_enter("t10.tab.h");
  ASSERT_TRUE(search(f));
  std::vector<std::string> also;
  for (dep_record* d = f->also_makes; d; d = d->next) also.push_back(d->dep_name());
  EXPECT_EQ(also, (std::vector<std::string>{"t10.out", "t10.tab.c"}));
}

TEST_F(ImplicitTest, RulesThatOnlyCancelAreSkipped) {
  rule({"%.o"}, {"%.c"}, nullptr);  // dependencies, no commands
  rule({"%.o"}, {"%.s"}, script("assemble"));
  known("t11.c");
  known("t11.s");
  file_record* f = file_enter("t11.o");
  ASSERT_TRUE(search(f));
  EXPECT_EQ(dep_names(f), (std::vector<std::string>{"t11.s"}));
}

TEST_F(ImplicitTest, DependencyInMissingDirectoryIsNotTakenAsFound) {
  rule({"%.o"}, {"t12-missing-dir/%.c"}, script("compile"));
  known("t12-missing-dir/t12a.c");  // a record, but its directory does not exist
  EXPECT_FALSE(search(file_enter("t12a.o")));
}

// Names that differ only in their digits are searched alike, and a search may reuse
// what an earlier one found out; each must still give its own answer: a source that
// exists, or that the file table gets later, is found, and every failed name is marked.
TEST_F(ImplicitTest, NamesDifferingInDigitsGetTheirOwnAnswers) {
  mk_test::test_dir dir;
  dir.write("other", "");
  rule({"%.o"}, {"%.c"}, script("compile"));
  rule({"%.c"}, {"%.y"}, script("yacc"));
  auto base = [&](int i) { return dir / ("t13x" + std::to_string(i)); };
  count_pattern_rule_limits();
  auto search = [](file_record* f) { return find_implicit_rule(f, 0); };
  for (int i = 0; i < 8; ++i) {
    // One source is named by the makefile only after others were searched.
    if (i == 4) known(base(4) + ".y");
    file_record* f = file_enter(base(i) + ".o");
    bool has_source = i == 4;
    ASSERT_EQ(search(f), has_source) << base(i);
    if (has_source) {
      EXPECT_EQ(dep_names(f), (std::vector<std::string>{base(i) + ".c"}));
      EXPECT_TRUE(file_lookup(base(i) + ".c")->intermediate);
    } else {
      EXPECT_TRUE(file_is_impossible(base(i) + ".c")) << base(i);
      EXPECT_EQ(f->dependencies, nullptr);
    }
  }
  // A name entered later is found too.
  known(base(9) + ".c");
  file_record* f = file_enter(base(9) + ".o");
  ASSERT_TRUE(search(f));
  EXPECT_EQ(dep_names(f), (std::vector<std::string>{base(9) + ".c"}));
}

// A name of a shape that nobody has (its text with the digits made 0) fails for every
// name of that shape at once; a name of a shape that some file or record has is
// searched for itself. Shapes of different lengths are different shapes.
TEST_F(ImplicitTest, OnlyNamesOfAShapeNobodyHasShareAFailure) {
  mk_test::test_dir dir;
  dir.write("t14y17.c", "");     // on disk only
  known(dir / "t14z23.c");       // in the table only
  dir.write("t14y5.other", "");  // the directory's bits alone cannot tell
  rule({"%.o"}, {"%.c"}, script("compile"));
  count_pattern_rule_limits();
  for (auto [series, with_source] : {std::pair{"t14y", 17}, std::pair{"t14z", 23}}) {
    for (int i = 1; i <= 30; ++i) {
      std::string base = dir / (series + std::to_string(i));
      file_record* f = file_enter(base + ".o");
      ASSERT_EQ(find_implicit_rule(f, 0), i == with_source) << base;
      if (i == with_source) {
        EXPECT_EQ(dep_names(f), (std::vector<std::string>{base + ".c"}));
      }
    }
  }
  // A record entered after a name of its shape failed is found.
  EXPECT_FALSE(find_implicit_rule(file_enter(dir / "t14z200.o"), 0));
  known(dir / "t14z300.c");
  EXPECT_TRUE(find_implicit_rule(file_enter(dir / "t14z300.o"), 0));
  EXPECT_FALSE(find_implicit_rule(file_enter(dir / "t14z301.o"), 0));
}

// Names a reused search marks are marked before anyone asks about them, also in the
// same directory written another way; and where the stem reaches a directory part,
// the names searched from there are each name's own.
TEST_F(ImplicitTest, MarksOfAReusedSearchAreThereWhenAskedFor) {
  mk_test::test_dir dir;
  dir.write("other", "");
  rule({"%.o"}, {"%.c"}, script("compile"));
  rule({"%.a"}, {"%/x.c"}, script("archive"));
  rule({"%.c"}, {"%.y"}, script("yacc"));
  count_pattern_rule_limits();
  auto search_all = [&](const char* suffix) {
    for (const char* stem : {"t15x1", "t15x2", "t15x3"})
      EXPECT_FALSE(find_implicit_rule(file_enter(dir / (stem + std::string(suffix))), 0));
  };
  search_all(".o");
  EXPECT_TRUE(file_is_impossible(dir.path() + "/./t15x3.c"));
  search_all(".a");
  EXPECT_TRUE(file_is_impossible(dir / "t15x3/x.c"));
  EXPECT_TRUE(file_is_impossible(dir / "t15x3/x.y"));
}

}  // namespace
}  // namespace mk
