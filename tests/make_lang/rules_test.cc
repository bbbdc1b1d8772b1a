// Target- and pattern-specific variables, order-only prerequisites, $+ and $|, and
// the special targets .DELETE_ON_ERROR, .SECONDARY and .NOTPARALLEL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/make_lang/lang_support.h"

using namespace langtest;

namespace {

struct OutputCase {
  const char* makefile;
  const char* out;
  std::vector<std::string> args = {};
};

void check_outputs(const std::vector<OutputCase>& cases) {
  for (const OutputCase& c : cases) {
    ScratchDir dir;
    RunResult r = make_with(dir, c.makefile, c.args);
    EXPECT_EQ(r.status, 0) << c.makefile << r.err;
    EXPECT_EQ(r.out, c.out) << c.makefile;
  }
}

}  // namespace

TEST(MakeLangRules, TargetSpecificVariables) {
  check_outputs({
      {"V = global\nt: V = own\nt u: ; @echo $@ $(V)\n", "t own\nu global\n", {"t", "u"}},
      {"V = global\nt: V = own\nt u: ; @echo $@ $(V)\n", "u global\n", {"u"}},
      // Both targets of the line get it; the value is recursive, expanded when used.
      {"t u: V = $(W)\nW = late\nt u: ; @echo $@ $(V)\n", "t late\nu late\n", {"t", "u"}},
      // := is expanded when read, with the target's own variables visible.
      {"W = early\nt: V := $(W)\nW = late\nt: ; @echo $(V)\n", "early\n"},
      // += appends to what the target would see otherwise, as that is when used.
      {"t: V += more\nV = base\nt: ; @echo '$(V)'\n", "base more\n"},
      {"t: V += more\nt: ; @echo '$(V)'\n", "more\n"},
      {"t: V = a\nt: V += b\nt: ; @echo '$(V)'\n", "a b\n"},
      {"V = g\nt: V ?= own\nt: ; @echo $(V)\n", "g\n"},
      {"t: V ?= own\nt: ; @echo $(V)\n", "own\n"},
      // Prerequisites remade on the target's behalf see its variables too.
      {"all: t\nt: V = from-t\nt: dep ; @echo t $(V)\ndep: ; @echo dep $(V)\n", "dep from-t\nt from-t\n"},
      // A command-line variable wins unless the target's definition is an override.
      {"t: V = own\nt: ; @echo $(V)\n", "cmd\n", {"V=cmd"}},
      {"t: override V = own\nt: ; @echo $(V)\n", "own\n", {"V=cmd"}},
      {"t: export V = exported\nt: ; @echo $$V\n", "exported\n"},
      {"t: override export V = both\nt: ; @echo $$V\n", "both\n", {"V=cmd"}},
      // The value is the rest of the line, a ';' included.
      {"t: V = a;b\nt: ; @echo '$(V)'\n", "a;b\n"},
      // Pattern-specific: every matching target; the more specific pattern wins.
      {"%.x: V = any\nsub/%.x: V = sub\n.PHONY: all\nall: a.x sub/b.x c.y\n%.x %.y: ; @echo $@ $(V)\n",
       "a.x any\nsub/b.x sub\nc.y\n"},
      {"CFLAGS = -O\n%.o: CFLAGS += -fpic\nd.o: CFLAGS += -g\nd.o e.o: ; @echo $@ $(CFLAGS)\n",
       "d.o -O -fpic -g\ne.o -O -fpic\n", {"d.o", "e.o"}},
      // Still a rule: a static pattern and commands after ';'.
      {"all: a.o\na.o: %.o: ; @echo x=$@\n", "x=a.o\n"},
      {"all: ; @echo V=1\n", "V=1\n"},
  });
}

TEST(MakeLangRules, TargetSpecificVariablesInTheDataBase) {
  ScratchDir dir;
  RunResult r = make_with(dir, "t: V = own\nt: W += more\n%.o: P := pat\nt: ;\n", {"-p", "t"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nt:\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("# makefile\n# V = own\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("# makefile\n# W += more\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n# Pattern-specific variable values\n\n%.o :\n# makefile\n# P := pat\n"),
            std::string::npos)
      << r.out;
}

TEST(MakeLangRules, OrderOnlyPrerequisites) {
  ScratchDir dir;
  dir.write("in", "x\n");
  const std::string makefile =
      "out/f: in | out\n"
      "\t@echo [$^] [$|] [$<] [$?]\n"
      "\t@cp in $@\n"
      "out:\n"
      "\t@mkdir -p out\n"
      "\t@echo made the directory\n";
  RunResult r = make_with(dir, makefile);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "made the directory\n[in] [out] [in] [in]\n");
  // The directory's time changes when files are made in it: it is no reason to remake.
  dir.touch("out", 100);
  r = make_with(dir, makefile);
  EXPECT_EQ(r.out, "make: `out/f' is up to date.\n");
  r = make_with(dir, makefile, {"-p", "-q"});
  EXPECT_NE(r.out.find("\nout/f: in | out\n"), std::string::npos) << r.out;
}

TEST(MakeLangRules, AllPrerequisitesInOrder) {
  check_outputs({
      {"t: b a b c a ; @echo '[$+] [$^]'\na b c: ;\n", "[b a b c a] [b a c]\n"},
      {"t: a | o1 o2 ; @echo '[$+] [$|] [$^]'\na o1 o2: ;\n", "[a] [o1 o2] [a]\n"},
      // A name both normal and order-only is a normal prerequisite.
      {"t: | a\nt: a ; @echo '[$^] [$|]'\na: ;\n", "[a] []\n"},
      {"%.z: %.in | dir ; @echo '$@ [$^] [$|]'\nall: f.z\nf.in dir: ;\n", "f.z [f.in] [dir]\n"},
  });
}

TEST(MakeLangRules, DeleteOnError) {
  for (bool special : {false, true}) {
    ScratchDir dir;
    RunResult r = make_with(dir, std::string(special ? ".DELETE_ON_ERROR:\n" : "") +
                                     "t:\n\t@echo half > $@\n\t@false\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(dir.exists("t"), !special);
    EXPECT_EQ(r.err, special ? "make: *** [t] Error 1\nmake: *** Deleting file `t'\n"
                             : "make: *** [t] Error 1\n")
        << r.err;
  }
  // A precious target is kept.
  ScratchDir dir;
  RunResult r = make_with(dir, ".DELETE_ON_ERROR:\n.PRECIOUS: t\nt:\n\t@echo half > $@\n\t@false\n");
  EXPECT_TRUE(dir.exists("t"));
}

TEST(MakeLangRules, SecondaryIntermediateFiles) {
  struct Case {
    const char* special;
    bool kept;
  } cases[] = {{"", false}, {".SECONDARY:\n", true}, {".SECONDARY: a.mid\n", true},
               {".SECONDARY: other\n", false}};
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("a.src", "s\n");
    RunResult r = make_with(dir, std::string(c.special) +
                                     "%.mid: %.src ; @cp $< $@\n%.out: %.mid ; @cp $< $@\n",
                            {"a.out"});
    EXPECT_EQ(r.status, 0) << c.special << r.err;
    EXPECT_TRUE(dir.exists("a.out"));
    EXPECT_EQ(dir.exists("a.mid"), c.kept) << c.special;
    EXPECT_EQ(r.out, c.kept ? "" : "rm a.mid\n") << c.special;
  }
}

TEST(MakeLangRules, NotParallelRunsOneJobAtATime) {
  // Under -j2, a waits until b has run: both run at once.
  ScratchDir dir;
  RunResult r = make_with(dir, "all: a b\na: ; @while [ ! -e b.done ]; do :; done\nb: ; @touch b.done\n",
                          {"-j2"});
  EXPECT_EQ(r.status, 0) << r.err;
  // With .NOTPARALLEL the next job is started only once the one before has ended.
  r = make_with(dir, ".NOTPARALLEL:\nall: a b c\na b c: ; @:\n", {"-j3", "-d"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string order;
  for (const std::string& line : testsupport::lines(r.out)) {
    if (line.find("Putting child") != std::string::npos) order += 'P';
    if (line.find("Removing child") != std::string::npos) order += 'R';
  }
  EXPECT_EQ(order, "PRPRPR");
}
