#include "make/functions.h"

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "make/expand.h"
#include "make/vars.h"
#include "platform/files.h"

using namespace mk;

namespace {
std::string expand(const char* text) { return expand_text(text); }
}  // namespace

TEST(Functions, TextFunctionResults) {
  variable_define("fn_list", "b a b c", origin_file, true);
  variable_define("fn_empty", "", origin_file, true);
  variable_define("fn_v", "outer", origin_file, true);
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"$(subst ee,EE,feet on the street)", "fEEt on the strEEt"},
      {"$(subst a, b,xa)", "x b"},
      {"$(subst ,X,abc)", "abcX"},
      {"$(subst aa,b,aaa)", "ba"},
      {"$(patsubst %.c,%.o,a.c  b.y)", "a.o b.y"},
      {"$(patsubst a,b,a ab a)", "b ab b"},
      {"$(strip  a   b )", "a b"},
      {"[$(strip    )]", "[]"},
      {"$(findstring b,abc)", "b"},
      {"[$(findstring x,abc)]", "[]"},
      {"[$(findstring ,abc)]", "[]"},
      {"$(filter %.c %.h,a.c b.o c.h)", "a.c c.h"},
      {"$(filter-out a,a b a)", "b"},
      {"$(filter a%,x ab a)", "ab a"},
      {"$(sort b a b c)", "a b c"},
      {"$(sort $(fn_list))", "a b c"},
      {"$(dir src/a.c b.c)", "src/ ./"},
      {"$(notdir src/a.c b.c)", "a.c b.c"},
      {"[$(notdir a/ b)]", "[ b]"},
      {"$(suffix a.c b)", ".c"},
      {"$(suffix d.x/f e.y)", ".x/f .y"},
      {"$(basename d.x/f)", "d"},
      {"$(basename a.c b)", "a b"},
      {"$(addprefix p/,a b)", "p/a p/b"},
      {"$(addsuffix .o,a  b)", "a.o b.o"},
      {"$(addsuffix  .o,a)", "a.o"},
      {"$(join a b c,1 2)", "a1 b2 c"},
      {"$(join a,1 2 3)", "a1 2 3"},
      {"$(word 2,a b c)", "b"},
      {"[$(word 5,a b)]", "[]"},
      {"$(word 99999999999999999999999,a b)", ""},
      {"$(words a b  c)", "3"},
      {"$(words )", "0"},
      {"$(firstword  x y)", "x"},
      {"[$(firstword )]", "[]"},
      {"$(foreach v,a b,<$(v)>)", "<a> <b>"},
      {"[$(foreach v,a b c,$(fn_empty))]", "[  ]"},
      {"$(foreach fn_v,x,$(fn_v)) $(fn_v)", "x outer"},
      {"$(origin fn_v)", "file"},
      {"$(origin nosuch_variable)", "undefined"},
      {"${subst a,b,${fn_v}a}", "outerb"},
      {"${subst (,[,a(b)}", "a[b)"},
      {"$(subst a,(x,y),aa)", "(x,y)(x,y)"},
      {"${subst a,{x,y},aa}", "{x,y}{x,y}"},
      {"$(addprefix x,$(subst b,c,a b))", "xa xc"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand(c.in), c.out) << c.in;
}

// Arguments that are one plain reference, and loops whose body is one call, take
// shorter ways; the results stay those of the full expansion.
TEST(Functions, PlainReferencesAndOneCallBodies) {
  variable_define("fn_w", "outer", origin_file, true);
  variable_define("fn_rec", "$(fn_w)x", origin_file, true);
  variable_define("fn_simple", "$(fn_w)a", origin_file, false);
  variable_define("fn_long", std::string(100, 'a').c_str(), origin_file, false);
  variable_define("q", "qaq", origin_file, false);
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"$(foreach v,a.c  b.y,$(patsubst %.c,%.o,$(v)))", "a.o b.y"},
      {"[$(foreach v,a b,$(filter x,$(v)))]", "[ ]"},
      {"$(foreach v,a b,$(subst a,A,$(v))!)", "A! b!"},
      {"${foreach v,a b,${subst a,A,${v}}}", "A b"},
      {"$(foreach v,a\tb,$(patsubst %,<%>,$(v)))", "<a> <b>"},
      {"$(foreach v,a%b %,$(patsubst \\%%,[%],$(v)))", "a%b []"},
      {"$(foreach v,a b,$(foreach v,1 2,$(v)))", "1 2 1 2"},
      {"[$(foreach v,a.c b.h,$(patsubst %.c,,$(v)))]", "[ b.h]"},
      {"$(foreach v,a.c b.c,$(patsubst %.c,x,$(v)))", "x x"},
      {"$(foreach v,x.c,$(patsubst %.c,%.o %.d,$(v)))", "x.o %.d"},
      {"$(foreach v,a b,$(patsubst %,<%>,$(q)))", "<qaq> <qaq>"},
      {"[$(foreach v,,$(subst a,b,$(v)))]", "[]"},
      {"$(subst x,y,$(fn_rec))", "outery"},
      {"$(subst a,b,$(fn_simple))", "$(fn_w)b"},
      {"[$(subst a,b,$(fn_nosuch))]", "[]"},
      {"$(subst a,b,$q)", "qbq"},
      {"$(words $(subst a,b c,$(fn_long)))", "101"},
      {"$(subst a,b,$(fn_w) )", "outer "},
  };
  for (const auto& c : cases) EXPECT_EQ(expand(c.in), c.out) << c.in;
}

TEST(Functions, NamesWithoutBlankAreVariables) {
  variable_define("sort", "S", origin_file, true);
  variable_define("words", "W", origin_file, true);
  EXPECT_EQ(expand("$(sort)$(words)"), "SW");
  EXPECT_EQ(expand("$(sort,a)"), "");  // the variable named "sort,a"
}

TEST(Functions, Origins) {
  variable_define("fn_cmd", "x", origin_command_line, true);
  variable_define("fn_def", "x", origin_default, true);
  variable_define("fn_ovr", "x", origin_override, true);
  variable_define("fn_env", "x", origin_environment, true);
  EXPECT_EQ(expand("$(origin fn_cmd) $(origin fn_def) $(origin fn_ovr) $(origin fn_env)"),
            "command line default override environment");
}

TEST(FunctionsDeathTest, FatalErrors) {
  struct Case {
    const char* in;
    const char* message;
  } cases[] = {
      {"$(subst a,b)", "insufficient arguments to function `subst'"},
      {"$(word x,a)", "non-numeric first argument to `word' function"},
      {"$(word 0,a)", "the `word' function takes a one-origin index argument"},
      {"$(word ,a)", "the `word' function takes a one-origin index argument"},
      {"$(strip a", "unterminated call to function `strip': missing `\\)'"},
      {"${strip a)", "unterminated call to function `strip': missing `}'"},
  };
  for (const auto& c : cases)
    EXPECT_EXIT(expand(c.in), testing::ExitedWithCode(2), c.message) << c.in;
}

TEST(Functions, WildcardListsOnlyExistingFiles) {
  // Of this process's own: other processes run the same test at the same time.
  std::string dir = ::testing::TempDir() + "fn_wild-" + std::to_string(getpid());
  std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  for (const char* n : {"a.c", "b.c", "c.h"}) std::ofstream(dir + "/" + n) << "x";
  std::string text = "$(wildcard " + dir + "/*.c " + dir + "/nosuch.c " + dir + "/c.h)";
  EXPECT_EQ(expand(text.c_str()), dir + "/a.c " + dir + "/b.c " + dir + "/c.h");
  std::string none = "[$(wildcard " + dir + "/*.x)]";
  EXPECT_EQ(expand(none.c_str()), "[]");
}

TEST(Functions, ShellDisabledYieldsNothing) {
  shell_function_disabled = true;
  EXPECT_EQ(expand("[$(shell echo hi)]"), "[]");
  shell_function_disabled = false;
}
