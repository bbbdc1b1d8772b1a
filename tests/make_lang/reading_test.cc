// Reading today's makefiles: the assignment operators ?=, != and ::=, else-if
// chains, tab-indented directives outside rules, the static pattern colon forms, and
// the variables that makefiles read (MAKECMDGOALS, CURDIR, MAKEFILE_LIST).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/make_lang/lang_support.h"

using namespace langtest;

namespace {

struct ValueCase {
  const char* makefile;
  const char* expression;
  const char* value;
  std::vector<std::string> args = {};
};

void check_values(const std::vector<ValueCase>& cases) {
  for (const ValueCase& c : cases)
    EXPECT_EQ(value_after(c.makefile, c.expression, c.args), c.value)
        << c.makefile << "\n(" << c.expression << ")";
}

}  // namespace

TEST(MakeLang, AssignmentOperators) {
  check_values({
      {"V ?= dflt\n", "$(V)", "dflt"},
      {"V = first\nV ?= dflt\n", "$(V)", "first"},
      // Defined, even as empty, counts as defined.
      {"V =\nV ?= dflt\n", "$(V)", ""},
      {"V ?= dflt\n", "$(V)", "cmd", {"V=cmd"}},
      // The value stays recursive: it is expanded when used.
      {"V ?= $(LATER)\nLATER = late\n", "$(V)", "late"},
      {"V ?= x\n", "$(origin V)", "file"},
      // Not a variable named "V ?".
      {"V ?= x\n", "$(V ?)", ""},
      {"V != echo one; echo two\n", "$(V)", "one two"},
      {"V != printf 'a\\n\\n'\n", "$(V)", "a "},
      {"CMD = echo hi\nV != $(CMD) there\n", "$(V)", "hi there"},
      {"V != true\n", "$(V)", ""},
      // The output is kept unexpanded, so a reference in it is expanded when used.
      {"W = w\nV != echo '$$(W)'\n", "$(V)", "w"},
      {"A = a\nV ::= $(A)\nA = b\n", "$(V)", "a"},
      {"V ::= x$$y\n", "$(V)", "x$y"},
      {"override V ?= o\n", "$(origin V)", "override"},
      {"export V ?= e\n", "'\"$$V\"'", "e"},
      // A define block with an operator after the name takes that flavour.
      {"define V =\n$(A)\nendef\nA = late\n", "$(V)", "late"},
      {"A = early\ndefine V :=\n$(A)\nendef\nA = late\n", "$(V)", "early"},
      {"V = one\ndefine V +=\ntwo\nendef\n", "$(V)", "one two"},
      {"V = set\ndefine V ?=\nother\nendef\n", "$(V)", "set"},
  });
}

TEST(MakeLang, ConditionalChains) {
  const std::string chain =
      "ifeq ($(X),1)\nR = one\nelse ifeq ($(X),2)\nR = two\nelse ifneq ($(X),3)\nR = not-three\n"
      "else\nR = three\nendif\n";
  check_values({
      {chain.c_str(), "$(R)", "one", {"X=1"}},
      {chain.c_str(), "$(R)", "two", {"X=2"}},
      {chain.c_str(), "$(R)", "three", {"X=3"}},
      {chain.c_str(), "$(R)", "not-three", {"X=4"}},
      // Only the first true branch is read, even when a later one holds too.
      {"ifdef A\nR = a\nelse ifdef B\nR = b\nelse ifndef C\nR = not-c\nendif\n", "$(R)", "b",
       {"B=1"}},
      {"ifdef A\nR = a\nelse ifdef B\nR = b\nendif\n", "$(R)", "a", {"A=1", "B=1"}},
      {"ifdef A\nR = a\nelse ifdef B\nR = b\nendif\n", "<$(R)>", "<>"},
      // A chain inside a skipped block is not evaluated, and its endif still pairs.
      {"ifdef NO\nifeq (x,x)\nR = wrong\nelse ifeq (bad\nendif\nR = wrong\nelse\nR = outer\nendif\n",
       "$(R)", "outer"},
      {"ifeq (a,b)\nR = 1\nelse ifeq (a,a)\n  ifeq (c,c)\n  R = nested\n  else ifeq (d,d)\n  R = wrong\n"
       "  endif\nelse\nR = wrong\nendif\n",
       "$(R)", "nested"},
  });

  struct ErrorCase {
    const char* makefile;
    const char* err;
  } errors[] = {
      {"ifdef A\nelse\nelse ifdef B\nendif\n",
       "Makefile:3: *** only one `else' per conditional.  Stop.\n"},
      {"ifdef A\nelse ifeq (x\nendif\n", "Makefile:2: *** invalid syntax in conditional.  Stop.\n"},
      {"else ifdef A\n", "Makefile:1: *** extraneous `else'.  Stop.\n"},
  };
  for (const auto& e : errors) {
    ScratchDir dir;
    RunResult r = make_with(dir, std::string(e.makefile) + "all: ;\n");
    EXPECT_EQ(r.status, 2) << e.makefile;
    EXPECT_EQ(r.err, e.err) << e.makefile;
  }

  // Other text after else keeps its message, and the else is a plain else.
  ScratchDir dir;
  RunResult r = make_with(dir, "ifdef A\nR = a\nelse junk\nR = else\nendif\nall: ; @echo $(R)\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Makefile:3: Extraneous text after `else' directive\n");
  EXPECT_EQ(r.out, "else\n");
}

TEST(MakeLang, TabIndentedDirectivesOutsideRules) {
  ScratchDir dir;
  dir.write("inc.mk", "INC = included\n");
  dir.mkdir("src");
  dir.write("src/found.c", "");
  RunResult r = make_with(dir,
                          "X = 1\n"
                          "\tifeq ($(X),1)\n"
                          "R = tab-ifeq\n"
                          "\telse\n"
                          "R = wrong\n"
                          "\tendif\n"
                          "\texport EXP = exported\n"
                          "\tinclude inc.mk\n"
                          "\tdefine TWO\nl1\nl2\n\tendef\n"
                          "\toverride OV = over\n"
                          "\tvpath %.c src\n"
                          "\t\n"
                          "all: found.c\n"
                          "\t@echo $(R) $$EXP $(INC) $(OV) $<\n"
                          "\t@echo $(findstring l2,$(TWO))\n",
                          {"OV=cmd"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "tab-ifeq exported included over src/found.c\nl2\n");

  // Among a rule's command lines a tab line stays a command line.
  r = make_with(dir, "all:\n\tifeq (a,a)\n\texport V = 1\n", {"-n"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ifeq (a,a)\nexport V = 1\n");

  // A tab line that is no directive and no assignment is still no command.
  r = make_with(dir, "X = 1\n\techo hi\nall: ;\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Makefile:2: *** commands commence before first target.  Stop.\n");
}

TEST(MakeLang, StaticPatternColonForms) {
  struct Case {
    const char* rule;
    const char* out;
  } cases[] = {
      {"a.o b.o: %.o:%.c\n\t@echo $@:$^\n", "a.o:a.c\nb.o:b.c\n"},
      {"a.o b.o: %.o:\n\t@echo $@:$^\n", "a.o:\nb.o:\n"},
      {"a.o b.o: %.o:; @echo $@:$^\n", "a.o:\nb.o:\n"},
      {"a.o b.o: %.o: %.c\n\t@echo $@:$^\n", "a.o:a.c\nb.o:b.c\n"},
      // A drive letter is part of a name, not a colon of a static pattern.
      {"a.o b.o: c:/inc/h.h\n\t@echo $@:$^\n", "a.o:c:/inc/h.h\nb.o:c:/inc/h.h\n"},
      {"a.o b.o: d:\\inc\\h.h\n\t@echo '$@:$^'\n", "a.o:d:\\inc\\h.h\nb.o:d:\\inc\\h.h\n"},
      // A colon inside a name without a target pattern before it stays in the name.
      {"a.o b.o: x:y\n\t@echo $@:$^\n", "a.o:x:y\nb.o:x:y\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    for (const char* f : {"a.c", "b.c", "c:/inc/h.h", "d:\\inc\\h.h", "x:y"}) dir.write(f, "");
    RunResult r = make_with(dir, std::string("all: a.o b.o\n") + c.rule);
    EXPECT_EQ(r.status, 0) << c.rule << r.err;
    EXPECT_EQ(r.out, c.out) << c.rule;
  }
}

TEST(MakeLang, VariablesThatMakefilesRead) {
  ScratchDir dir;
  dir.mkdir("sub");
  dir.write("sub/inc.mk", "SEEN := $(MAKEFILE_LIST)\n");
  dir.write("sub/Makefile",
            "include inc.mk\n"
            "a b:\n\t@echo '$@: [$(MAKECMDGOALS)] [$(SEEN)] [$(MAKEFILE_LIST)]'\n"
            "where:\n\t@echo $(CURDIR) $(origin MAKECMDGOALS)\n");
  RunResult r = testsupport::run_make(dir, {"-s", "-C", "sub", "b", "a"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "b: [b a] [Makefile inc.mk] [Makefile inc.mk]\n"
                   "a: [b a] [Makefile inc.mk] [Makefile inc.mk]\n");
  r = testsupport::run_make(dir, {"-s", "-C", "sub", "where"});
  EXPECT_EQ(r.out, dir.path() + "/sub default\n");
  r = testsupport::run_make(dir, {"-s", "-C", "sub"});
  EXPECT_EQ(r.out, "a: [] [Makefile inc.mk] [Makefile inc.mk]\n");
}
