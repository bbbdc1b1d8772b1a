// The functions of today's makefiles: conditionals (if, or, and), user functions
// (call, value, eval), messages (error, warning, info), word lists and path names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/make_lang/lang_support.h"

using namespace langtest;

TEST(MakeLangFunctions, Results) {
  struct Case {
    const char* makefile;
    const char* expression;
    const char* value;
  } cases[] = {
      {"E =\n", "$(if $(E),yes,no)", "no"},
      {"E =\n", "$(if  $(E)  ,yes)", ""},
      {"S = x\n", "$(if $(S),yes,no)", "yes"},
      // Blanks alone are no condition; the else part takes the commas after it.
      {"B = $(subst x, ,x)\n", "$(if $(B),yes,no,more)", "no,more"},
      // Only the branch taken is expanded.
      {"", "$(if x,ok,$(error not taken))", "ok"},
      {"", "$(if ,$(error not taken),ok)", "ok"},
      {"E =\n", "$(or $(E),,second,$(error not reached))", "second"},
      {"E =\n", "$(or $(E),)", ""},
      {"", "$(and a,b,last)", "last"},
      {"", "$(and a,,$(error not reached))", ""},
      {"f = <$(0)|$(1)|$(2)>\n", "$(call f,a,b c)", "<f|a|b c>"},
      {"f = <$(1)|$(2)>\n", "$(call f,only)", "<only|>"},
      // A nested call does not see the outer call's higher-numbered arguments.
      {"f = <$(1)|$(2)>\ng = [$(call f,$(2))]\n", "$(call g,a,b)", "[<b|>]"},
      {"f := simple $(1)\n", "$(call f,x)", "simple "},
      {"", "$(call nosuch,a)", ""},
      {"A = 1\nf = $(A) $$x $(1)\n", "$(value f)", "$(A) $$x $(1)"},
      {"N = f\nf = x$(N)\n", "$(value $(N))", "x$(N)"},
      {"", "$(value nosuch)", ""},
      {"", "$(lastword a b  c )", "c"},
      {"", "$(lastword )", ""},
      {"", "$(wordlist 2,3,a b c d)", "b c"},
      {"", "$(wordlist 2,9,a b c)", "b c"},
      {"", "$(wordlist 3,2,a b c)", ""},
      {"", "$(wordlist 1,0,a b c)", ""},
      {"", "$(abspath /a/./b/../c//d/ /)", "/a/c/d /"},
      {"", "$(abspath /..)", "/"},
      {"", "$(eval EV = evaluated)$(EV)", "evaluated"},
      // Defined with the same variables visible as any makefile line, and globally.
      {"L = a b\n", "$(foreach w,$(L),$(eval X_$(w) := $(w)1))$(X_a) $(X_b) [$(w)]", " a1 b1 []"},
      {"", "$(if 1,$(info shown)x)", "x"},
      // A name made only of a function name and no blank is a variable.
      {"if = v\n", "$(if)", "v"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(value_after(c.makefile, c.expression), c.value) << c.makefile << "(" << c.expression << ")";
}

TEST(MakeLangFunctions, PathNamesAgainstTheFileSystem) {
  ScratchDir dir;
  dir.mkdir("d");
  dir.write("d/f", "");
  ASSERT_EQ(symlink("d/f", (dir / "link").c_str()), 0);
  RunResult r = make_with(dir, "all: ; @echo '$(abspath d/../x ./d) | $(realpath link d/./f nosuch d/..)'\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The scratch directory may lie behind a link itself.
  std::string real = make_with(dir, "all: ; @echo '$(realpath .)'\n").out;
  real.pop_back();
  EXPECT_EQ(r.out, dir.path() + "/x " + dir.path() + "/d | " + real + "/d/f " + real + "/d/f " + real + "\n");
}

TEST(MakeLangFunctions, EvalReadsRulesAndCommands) {
  ScratchDir dir;
  dir.write("one.in", "1\n");
  dir.write("two.in", "2\n");
  RunResult r = make_with(dir,
                          "define COPY\n"
                          "$(1).out: $(1).in\n"
                          "\t@cp $$< $$@\n"
                          "\t@echo made $$@\n"
                          "OUTS += $(1).out\n"
                          "ifeq ($(1),two)\n"
                          "SECOND = seen\n"
                          "endif\n"
                          "endef\n"
                          "all: outs\n"
                          "$(foreach n,one two,$(eval $(call COPY,$(n))))\n"
                          "outs: $(OUTS)\n"
                          "\t@echo $(SECOND) $^\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "made one.out\nmade two.out\nseen one.out two.out\n");
  EXPECT_EQ(dir.read("two.out"), "2\n");
}

TEST(MakeLangFunctions, Messages) {
  struct Case {
    const char* makefile;
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {"X = 1\n\n$(error X is $(X))\nall: ;\n", 2, "", "Makefile:3: *** X is 1.  Stop.\n"},
      {"$(warning careful)\nall: ; @echo done\n", 0, "done\n", "Makefile:1: careful\n"},
      {"$(info  two  spaces )\nall: ; @echo done\n", 0, "two  spaces \ndone\n", ""},
      {"all: ; @echo $(error from the commands)\n", 2, "", "Makefile:1: *** from the commands.  Stop.\n"},
      {"$(eval ifdef X)\nall: ;\n", 2, "", "Makefile:1: *** missing `endif'.  Stop.\n"},
      {"\n$(eval a b)\nall: ;\n", 2, "", "Makefile:2: *** missing separator.  Stop.\n"},
      {"X := $(wordlist x,2,a)\n", 2, "",
       "Makefile:1: *** non-numeric first argument to `wordlist' function.  Stop.\n"},
      {"X := $(wordlist 1,,a)\n", 2, "",
       "Makefile:1: *** non-numeric second argument to `wordlist' function.  Stop.\n"},
      {"X := $(wordlist 0,2,a)\n", 2, "",
       "Makefile:1: *** invalid first argument to `wordlist' function: `0'.  Stop.\n"},
      {"X := $(wordlist 1,2)\n", 2, "",
       "Makefile:1: *** insufficient arguments to function `wordlist'.  Stop.\n"},
      {"X := $(if a)\n", 2, "", "Makefile:1: *** insufficient arguments to function `if'.  Stop.\n"},
      {"f = $(call f)\nX := $(call f)\n", 2, "",
       "Makefile:2: *** Recursive variable `f' references itself (eventually).  Stop.\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    RunResult r = make_with(dir, c.makefile);
    EXPECT_EQ(r.status, c.status) << c.makefile;
    EXPECT_EQ(r.out, c.out) << c.makefile;
    EXPECT_EQ(r.err, c.err) << c.makefile;
  }
}
