// The makefile language seen from outside: directives, conditionals, text functions,
// rule lines, and the exact messages (file names and line numbers) for bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/harness.h"

using namespace testsupport;

namespace {

RunResult make_in(const ScratchDir& dir, std::vector<std::string> args,
                  std::map<std::string, std::string> env = {}) {
  return run_make(dir, std::move(args), std::move(env));
}

// The value of a variable in the -p listing ("NAME = value" or "NAME := value").
std::string listed_value(const std::string& db, const std::string& name) {
  for (const std::string& line : lines(db)) {
    for (const char* op : {" = ", " := "}) {
      std::string head = name + op;
      if (line.compare(0, head.size(), head) == 0) return line.substr(head.size());
    }
  }
  return "<not listed>";
}

// Reads a makefile whose only goal has an empty command; the data base is printed.
RunResult read_and_list(const ScratchDir& dir, const std::string& makefile,
                        std::vector<std::string> extra = {}) {
  dir.write("Makefile", makefile + "\nrd_goal: ;\n");
  std::vector<std::string> args = {"-p", "rd_goal"};
  args.insert(args.end(), extra.begin(), extra.end());
  return make_in(dir, args);
}

}  // namespace

TEST(MakeReader, TextFunctionsGiveTheirResults) {
  struct Case {
    const char* expression;
    const char* result;
  } cases[] = {
      {"$(subst ee,EE,feet on the street)", "fEEt on the strEEt"},
      {"$(subst a, b,xa)", "x b"},
      {"$(patsubst %.c,%.o,a.c  b.y)", "a.o b.y"},
      {"$(strip  a   b )", "a b"},
      {"$(findstring ll,hello)", "ll"},
      {"$(filter %.c %.h,a.c b.o c.h)", "a.c c.h"},
      {"$(filter-out a,a b a)", "b"},
      {"$(sort b a b c)", "a b c"},
      {"$(dir src/a.c b.c)", "src/ ./"},
      {"$(notdir src/a.c b.c)", "a.c b.c"},
      {"$(suffix a.c b)", ".c"},
      {"$(basename d.x/f)", "d"},
      {"$(addprefix p/,a b)", "p/a p/b"},
      {"$(addsuffix .o,a b)", "a.o b.o"},
      {"$(join a b c,1 2)", "a1 b2 c"},
      {"$(word 2,a b c)", "b"},
      {"$(word 5,a b)", ""},
      {"$(words a b c)", "3"},
      {"$(firstword x y)", "x"},
      {"$(foreach v,a b,<$(v)>)", "<a> <b>"},
      {"$(origin PATH)", "environment"},
      {"$(origin nosuch)", "undefined"},
      {"$(origin CC)", "default"},
      {"$(origin F1)", "file"},
      {"$(wildcard *.c nosuch.c)", "one.c two.c"},
      {"$(sort)", "<sort variable>"},
  };
  ScratchDir dir;
  dir.write("one.c", "");
  dir.write("two.c", "");
  std::string makefile = "sort = <sort variable>\n";
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    makefile += "F" + std::to_string(i + 1) + " := " + cases[i].expression + "\n";
  RunResult r = read_and_list(dir, makefile);
  ASSERT_EQ(r.status, 0) << r.err;
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    EXPECT_EQ(listed_value(r.out, "F" + std::to_string(i + 1)), cases[i].result)
        << cases[i].expression;
}

TEST(MakeReader, DirectivesAndConditionals) {
  ScratchDir dir;
  dir.write("inc.mk", "ifdef UNSET\nINC = wrong\nelse\nINC = from-include\nendif\n");
  RunResult r = read_and_list(dir,
                              "EMPTY =\n"
                              "  ifdef EMPTY\nA = wrong\n  else\nA = else-branch\n  endif\n"
                              "ifeq ($(EMPTY),)\nB = empty\nendif\n"
                              "ifeq \"x\" 'x'\nC = quotes\nendif\n"
                              "ifneq (a, a)\nD = wrong\nelse\nD = a-equals-a\nendif\n"
                              "ifdef UNSET\n ifeq (broken\n else\n endif\nelse\nE = skipped\nendif\n"
                              "define TWO\nline one\n# kept\nendef\n"
                              "override O = over\n"
                              "include inc.mk\n"
                              "-include missing.mk\n"
                              "CONT = a \\\n   b\n"
                              "HASH = x\\#y # comment\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(listed_value(r.out, "A"), "else-branch");
  EXPECT_EQ(listed_value(r.out, "B"), "empty");
  EXPECT_EQ(listed_value(r.out, "C"), "quotes");
  EXPECT_EQ(listed_value(r.out, "D"), "a-equals-a");
  EXPECT_EQ(listed_value(r.out, "E"), "skipped");
  EXPECT_NE(r.out.find("define TWO\nline one\n# kept\nendef\n"), std::string::npos) << r.out;
  EXPECT_EQ(listed_value(r.out, "INC"), "from-include");
  EXPECT_EQ(listed_value(r.out, "CONT"), "a b");
  EXPECT_EQ(listed_value(r.out, "HASH"), "x#y ");
  EXPECT_NE(r.out.find("# `override' directive\nO = over\n"), std::string::npos);

  // Overridden from the command line unless `override' is used.
  r = read_and_list(dir, "CC = file\noverride O = over\n", {"CC=cmd", "O=cmd"});
  EXPECT_EQ(listed_value(r.out, "CC"), "cmd");
  EXPECT_EQ(listed_value(r.out, "O"), "over");
}

TEST(MakeReader, CrLfMakefileReadsLikeLf) {
  ScratchDir dir;
  std::string lf = "A = 1\nifdef A\nB = yes \\\n  more\nendif\nall: ;\n";
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  dir.write("Makefile", crlf);
  RunResult r = make_in(dir, {"-p", "all"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(listed_value(r.out, "B"), "yes more");
}

TEST(MakeReader, DefaultMakefileNamesAndMakefilesVariable) {
  ScratchDir dir;
  dir.write("XILmakefile", "WHICH = xil\nall: ;\n");
  dir.write("makefile", "WHICH = lower\nall: ;\n");
  dir.write("Makefile", "WHICH = upper\nall: ;\n");
  dir.write("extra.mk", "EXTRA = yes\nnot_default: ;\n");
  RunResult r = make_in(dir, {"-p"}, {{"MAKEFILES", "extra.mk missing.mk"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(listed_value(r.out, "WHICH"), "xil");
  EXPECT_EQ(listed_value(r.out, "EXTRA"), "yes");

  r = make_in(dir, {"-p", "-f", "makefile"});
  EXPECT_EQ(listed_value(r.out, "WHICH"), "lower");

  r = make_in(dir, {"-d", "-f", "Makefile"});
  EXPECT_NE(r.out.find("Reading makefiles...\nReading makefile `Makefile'...\n"), std::string::npos)
      << r.out;
}

TEST(MakeReader, MessagesCarryFileAndLine) {
  struct Case {
    const char* makefile;
    const char* err;
  } cases[] = {
      {"ifdef A B\nendif\n", "Makefile:1: *** invalid syntax in conditional.  Stop.\n"},
      {"ifdef\nendif\nifeq a b\n", "Makefile:3: *** invalid syntax in conditional.  Stop.\n"},
      {"endef\n", "Makefile:1: *** extraneous `endef'.  Stop.\n"},
      {"x = 1\nendef\n", "Makefile:2: *** extraneous `endef'.  Stop.\n"},
      {"endif\n", "Makefile:1: *** extraneous `endif'.  Stop.\n"},
      {"\techo hi\n", "Makefile:1: *** commands commence before first target.  Stop.\n"},
      {"A = 1\nifdef A\n", "Makefile:2: *** missing `endif'.  Stop.\n"},
      {"else\n", "Makefile:1: *** extraneous `else'.  Stop.\n"},
      {"ifdef A\nelse\nelse\nendif\n", "Makefile:3: *** only one `else' per conditional.  Stop.\n"},
      {"define V\nx\n", "Makefile:2: *** missing `endef', unterminated `define'.  Stop.\n"},
      {"define V\n  a\n  b\nendef\nfoo\n", "Makefile:5: *** missing separator.  Stop.\n"},
      {"A = x \\\n  y\n\nfoo\n", "Makefile:4: *** missing separator.  Stop.\n"},
      {"include sub.mk\n", "sub.mk:3: *** missing separator.  Stop.\n"},
      {"include open.mk\nendif\n", "open.mk:1: *** missing `endif'.  Stop.\n"},
      {"include ok.mk\n\nbad line\n", "Makefile:3: *** missing separator.  Stop.\n"},
      {"include adir\n", "make: *** adir: Is a directory.  Stop.\n"},
      {" ; echo\n", "Makefile:1: *** missing rule before commands.  Stop.\n"},
      {"a: : b\n", "Makefile:1: *** missing target pattern.  Stop.\n"},
      {"a: b c: d\n", "Makefile:1: *** multiple target patterns.  Stop.\n"},
      {"a: b: d\n", "Makefile:1: *** target pattern contains no `%'.  Stop.\n"},
      {"%.o: %.o: %.c\n", "Makefile:1: *** mixed implicit and static pattern rules.  Stop.\n"},
      {"%.o a: %.c\n", "Makefile:1: *** mixed implicit and normal rules.  Stop.\n"},
      {"all: x\nall:: y\n", "Makefile:2: *** target file `all' has both : and :: entries.  Stop.\n"},
      {"all:: x\nall: y\n", "Makefile:2: *** target file `all' has both : and :: entries.  Stop.\n"},
      {"$(E) = 1\n", "Makefile:1: *** empty variable name.  Stop.\n"},
      {"X := $(word 0,a)\n",
       "Makefile:1: *** the `word' function takes a one-origin index argument.  Stop.\n"},
      {"\n\nX := $(subst a,b)\n", "Makefile:3: *** insufficient arguments to function `subst'.  Stop.\n"},
      {"X := $(word x,a)\n", "Makefile:1: *** non-numeric first argument to `word' function.  Stop.\n"},
      {"X := $(strip a\n", "Makefile:1: *** unterminated call to function `strip': missing `)'.  Stop.\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("sub.mk", "# one\nX = 2\nnot a rule\n");
    dir.write("open.mk", "ifdef X\n");
    dir.write("ok.mk", "define D\n1\n2\nendef\n");
    dir.mkdir("adir");
    dir.write("Makefile", c.makefile);
    RunResult r = make_in(dir, {});
    EXPECT_EQ(r.status, 2) << c.makefile;
    EXPECT_EQ(r.err, c.err) << c.makefile;
  }
}

TEST(MakeReader, NonFatalMessages) {
  struct Case {
    std::string makefile;
    const char* err;
  } cases[] = {
      {"ifdef X\nelse junk\nendif\n", "Makefile:2: Extraneous text after `else' directive\n"},
      {"ifeq (a,a) b\nendif\n", "Makefile:1: Extraneous text after `ifeq' directive\n"},
      {"define V\nx\nendef junk\n", "Makefile:3: Extraneous text after `endef' directive\n"},
      {"override\n", "Makefile:1: empty `override' directive\n"},
      {"include\n", "Makefile:1: no file name for `include'\n"},
      {"-include\n", "Makefile:1: no file name for `-include'\n"},
      {"a.o b.x: %.o: %.c\n", "Makefile:1: target `b.x' doesn't match the target pattern\n"},
      {"t t: ; @:\n", "Makefile:1: target `t' given more than once in the same rule.\n"},
      {"t:\n\t@:\n\nt:\n\t@:\n",
       "Makefile:5: warning: overriding commands for target `t'\n"
       "Makefile:2: warning: ignoring old commands for target `t'\n"},
      {std::string("A = 1\nB = x\0y\n", 14),
       "Makefile:2: warning: NUL character seen; rest of line ignored\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("Makefile", c.makefile + "rd_goal: ;\n");
    RunResult r = make_in(dir, {"rd_goal"});
    EXPECT_EQ(r.status, 0) << c.makefile << r.err;
    EXPECT_EQ(r.err, c.err) << c.makefile;
  }
}

TEST(MakeReader, MissingIncludeReportsAndGoesOn) {
  ScratchDir dir;
  dir.write("Makefile", "include nosuch.mk\n-include alsomissing.mk\nX = 1\nall: ;\n");
  RunResult r = make_in(dir, {"-p", "all"});
  EXPECT_EQ(r.err.rfind("Makefile:1: nosuch.mk: No such file or directory\n", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find("alsomissing"), std::string::npos) << r.err;
  EXPECT_EQ(listed_value(r.out, "X"), "1");
}

TEST(MakeReader, IncludeDirectories) {
  ScratchDir dir;
  dir.mkdir("sub");
  dir.mkdir("incdir");
  dir.write("incdir/found.mk", "FOUND = yes\n");
  dir.write("sub/Makefile", "include found.mk\nall: ;\n");
  dir.write("sub/found.mk", "FOUND = wrong\n");
  // A relative name is tried as given first (here relative to the current directory).
  RunResult r = make_in(dir, {"-p", "-f", "sub/Makefile", "-I", "incdir", "all"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(listed_value(r.out, "FOUND"), "yes");
}

// A long include list is read ahead of the parsing; what a shell call in one of its
// files writes to a later one must still be what is read, and a name found only in an
// -I directory is still found there.
TEST(MakeReader, LongIncludeListSeesWhatAShellCallWrote) {
  ScratchDir dir;
  dir.mkdir("incdir");
  std::string names;
  for (int i = 0; i < 60; ++i) {
    std::string name = "d" + std::to_string(i) + ".mk";
    names += " " + name;
    if (i == 40) {
      dir.write("incdir/" + name, "V40 := from-incdir\n");
    } else if (i != 55 && i != 57) {
      dir.write(name, "V" + std::to_string(i) + " := " + std::to_string(i) + "\n");
    }
  }
  dir.write("d1.mk",
            "V1 := 1\n"
            "X := $(shell echo 'V50 := rewritten' > d50.mk; echo 'V55 := created' > d55.mk)\n");
  dir.write("d30.mk", "Y != echo 'V57 := assigned' > d57.mk\n");
  dir.write("Makefile", "-include" + names + "\nall: ;\n");
  RunResult r = make_in(dir, {"-p", "-I", "incdir", "all"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(listed_value(r.out, "V50"), "rewritten");
  EXPECT_EQ(listed_value(r.out, "V55"), "created");
  EXPECT_EQ(listed_value(r.out, "V40"), "from-incdir");
  EXPECT_EQ(listed_value(r.out, "V57"), "assigned");
  EXPECT_EQ(listed_value(r.out, "V59"), "59");
}

TEST(MakeReader, RulesInTheDataBase) {
  ScratchDir dir;
  dir.write("Makefile",
            ".PHONY: all\n"
            "all: x\n"
            "a b: c\n"
            "d: e\nd: f\n"
            "g: e\ng: f\n\t@:\n"
            "foo.o bar.o: %.o: %.c\n"
            "lib.a(m1.o m2.o): x\n"
            "./dotted: y\n"
            "hash: a\\#b # note\n"
            "semi: a\\;b\n"
            "x c e f y foo.c bar.c a\\#b a\\;b: ;\n");
  RunResult r = make_in(dir, {"-p", "-q", "x"});
  EXPECT_EQ(r.err, "");
  for (const char* line : {"a: c", "b: c", "d: e f", "g: f e", "foo.o: foo.c", "bar.o: bar.c",
                           "lib.a(m1.o): x", "lib.a(m2.o): x", "dotted: y",
                           "hash: a#b", "semi: a;b"})
    EXPECT_NE(r.out.find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n" << r.out;
}

TEST(MakeReader, DefaultGoalSkipsSpecialTargets) {
  ScratchDir dir;
  dir.write("Makefile", ".PHONY: all\n.c.o:\n\t@echo never\nall: ; @echo all-ran\nother: ; @echo other\n");
  RunResult r = make_in(dir, {});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "all-ran\n");
}

TEST(MakeReader, CommandLinesKeepTheirText) {
  ScratchDir dir;
  dir.write("Makefile",
            "X = expanded\n"
            "all: one two\n"
            "one: ; @echo '$(X)'\n"
            "two:\n\t@echo 'a' \\\n\t  'b'\n\t# passed to the shell\n");
  RunResult r = make_in(dir, {});
  EXPECT_EQ(r.status, 0) << r.err;
  // The comment line is echoed (and run) like any command line.
  EXPECT_EQ(r.out, "expanded\na b\n# passed to the shell\n");
}

TEST(MakeReader, ShellFunction) {
  ScratchDir dir;
  dir.write("Makefile",
            "TWO := $(shell printf 'a\\nb\\n')\n"
            "TRAIL := [$(shell printf 'x\\n\\n')]\n"
            "NONE := [$(shell exit 127)]\n"
            "all: ; @echo '$(TWO)' '$(TRAIL)' '$(NONE)'\n");
  RunResult r = make_in(dir, {});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "a b [x ] []\n");
}
