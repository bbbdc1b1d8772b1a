// Built-in rules, pattern rules and the implicit rule search, seen from outside.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/harness.h"

using namespace testsupport;

namespace {

// make in `dir`, with none of the variables that would change the built-in commands.
RunResult make_in(const ScratchDir& dir, std::vector<std::string> args = {}) {
  return run_make(dir, std::move(args));
}

// The text between the first `from` and the first `to` after it (both included).
std::string section(const std::string& text, const std::string& from, const std::string& to) {
  std::size_t start = text.find(from);
  if (start == std::string::npos) return "";
  std::size_t end = text.find(to, start);
  if (end == std::string::npos) return "";
  return text.substr(start, end + to.size() - start);
}

const char kProgram[] = "#include <stdio.h>\nint main(void) { puts(\"built\"); return 0; }\n";

TEST(MakeRules, TypicalRunCompilesLinksThenIsUpToDate) {
  ScratchDir dir;
  dir.write("prog.c", kProgram);
  dir.write("makefile", "prog: prog.o\n");
  RunResult r = make_in(dir, {"prog"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "cc    -c prog.c -o prog.o\n"
            "cc   prog.o   -o prog\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(run(dir / "prog").out, "built\n");

  r = make_in(dir, {"prog"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "make: `prog' is up to date.\n");
}

TEST(MakeRules, ChainThroughIntermediateFileRemovesIt) {
  ScratchDir dir;
  dir.write("prog.gen", kProgram);
  dir.write("makefile",
            "prog: prog.o\n"
            "%.c: %.gen\n"
            "\tcp $< $@\n");
  RunResult r = make_in(dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "cp prog.gen prog.c\n"
            "cc    -c prog.c -o prog.o\n"
            "cc   prog.o   -o prog\n"
            "rm prog.c\n");
  EXPECT_FALSE(dir.exists("prog.c"));
  EXPECT_TRUE(dir.exists("prog"));

  // The missing intermediate file does not make its dependents out of date.
  r = make_in(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "make: `prog' is up to date.\n");
  EXPECT_FALSE(dir.exists("prog.c"));
}

TEST(MakeRules, NoBuiltinRulesSwitch) {
  ScratchDir dir;
  dir.write("prog.c", kProgram);
  dir.write("makefile",
            "prog: prog.o\n"
            "show: ; @echo '$(CC) [$(SUFFIXES)]'\n");
  RunResult r = make_in(dir, {"-r"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("No rule to make target `prog.o'"), std::string::npos) << r.err;
  EXPECT_FALSE(dir.exists("prog.o"));

  // The variables stay; the suffix list is empty.
  r = make_in(dir, {"-r", "show"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "cc []\n");
}

TEST(MakeRules, DataBaseListsMakefileAndSuffixRules) {
  ScratchDir dir;
  dir.write("Makefile",
            ".SUFFIXES: .q .z\n"
            ".q.z:\n"
            "\techo $< > $@\n"
            "%.x:: %.y\n"
            "\tcp $< $@\n"
            "all:\n");
  RunResult r = make_in(dir, {"-r", "-p"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(section(r.out, "\n# Implicit Rules\n", " terminal.\n"),
            "\n# Implicit Rules\n"
            "\n%.x:: %.y\n"
            "#  commands to execute (from `Makefile', line 5):\n"
            "\tcp $< $@\n"
            "\n%.q:\n"
            "\n%.z: %.q\n"
            "#  commands to execute (from `Makefile', line 3):\n"
            "\techo $< > $@\n"
            "\n%.z:\n"
            "\n# 4 implicit rules, 1 (25.0%) terminal.\n");

  // -r with no pattern or suffix rules at all.
  dir.write("Makefile", "all:\n");
  r = make_in(dir, {"-r", "-p"});
  EXPECT_NE(r.out.find("\n# Implicit Rules\n\n# No implicit rules.\n"), std::string::npos);
}

TEST(MakeRules, DataBaseListsBuiltInRules) {
  ScratchDir dir;
  dir.write("Makefile", "all:\n");
  RunResult r = make_in(dir, {"-p"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string rules = section(r.out, "\n# Implicit Rules\n", " terminal.\n");
  for (const char* expected : {
           "\n%.o: %.c\n#  commands to execute (built-in):\n\t$(COMPILE.c) $< $(OUTPUT_OPTION)\n",
           "\n%: %.o\n#  commands to execute (built-in):\n"
           "\t$(LINK.o) $^ $(LOADLIBES) $(LDLIBS) -o $@\n",
           "\n(%): %\n#  commands to execute (built-in):\n\t$(AR) $(ARFLAGS) $@ $<\n",
           "\n%:: RCS/%,v\n#  commands to execute (built-in):\n\t+$(CHECKOUT,v)\n",
           "\n%.out: %\n#  commands to execute (built-in):\n\t@rm -f $@ \n\tcp $< $@\n",
       }) {
    EXPECT_NE(rules.find(expected), std::string::npos) << expected;
  }
  EXPECT_NE(rules.find(" 4 ("), std::string::npos) << rules.substr(rules.size() - 60);
  // Every suffix alone, the suffix pairs of the built-in list, the four table rules
  // and the four terminal ones.
  EXPECT_NE(rules.find("\n\n# 82 implicit rules, 4 (4.9%) terminal.\n"), std::string::npos)
      << rules.substr(rules.size() - 60);
}

// The --debug trace of one search, from its first line to the line that ends it.
struct SearchTraceCase {
  const char* what;
  std::vector<std::string> files;  // empty files made before the run
  const char* makefile;
  std::vector<std::string> args;   // besides -r --debug
  const char* target;              // the name whose search is traced
  bool found;
  const char* trace;               // the lines after "Looking for an implicit rule ..."
};

TEST(MakeRules, DebugTraceOfTheSearch) {
  const SearchTraceCase cases[] = {
      {"a chain: the second pass makes the missing source an intermediate file",
       {"foo.y"},
       "%.o: %.c\n\t@echo cc $<\n%.c: %.y\n\t@echo yacc $<\n",
       {"foo.o"},
       "foo.o",
       true,
       " Trying pattern rule with stem `foo'.\n"
       " Trying implicit dependency `foo.c'.\n"
       " Trying pattern rule with stem `foo'.\n"
       " Trying implicit dependency `foo.c'.\n"
       " Looking for a rule with intermediate file `foo.c'.\n"
       "  Avoiding implicit rule recursion.\n"
       "  Trying pattern rule with stem `foo'.\n"
       "  Trying implicit dependency `foo.y'.\n"},
      {"a literal dependency that cannot be made is rejected at once the next time",
       {},
       "%.x: lit.dep\n\techo $@\n",
       {"-k", "a.x", "b.x"},
       "b.x",
       false,
       " Trying pattern rule with stem `b'.\n"
       " Rejecting impossible rule dependency `lit.dep'.\n"},
      {"a dependency found along a search path",
       {"src/a.c"},
       "vpath %.c src\n%.o: %.c\n\t@echo [$*] [$<]\n",
       {"a.o"},
       "a.o",
       true,
       " Trying pattern rule with stem `a'.\n"
       " Trying implicit dependency `a.c'.\n"
       " Found dependency as `src/a.c'.\n"},
      {"a pattern without a directory matches the name without its directory",
       {"sub/b.c"},
       "%.o: %.c\n\t@echo [$*] [$<]\n",
       {"sub/b.o"},
       "sub/b.o",
       true,
       " Trying pattern rule with stem `b'.\n"
       " Trying implicit dependency `sub/b.c'.\n"},
      {"an archive member is searched again in its parenthesised form",
       {"m.c"},
       "(%): %\n\t@echo ar $@ $<\n%.o: %.c\n\t@echo cc $<\n",
       {"lib.a(m.o)"},
       "lib.a(m.o)",
       true,
       " Looking for archive-member implicit rule for `lib.a(m.o)'.\n"
       " Trying pattern rule with stem `m.o'.\n"
       " Trying implicit dependency `m.o'.\n"
       " Trying pattern rule with stem `m.o'.\n"
       " Trying implicit dependency `m.o'.\n"
       " Looking for a rule with intermediate file `m.o'.\n"
       "  Avoiding implicit rule recursion.\n"
       "  Trying pattern rule with stem `m'.\n"
       "  Trying implicit dependency `m.c'.\n"},
  };
  for (const SearchTraceCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    for (const std::string& f : c.files) dir.write(f, "");
    dir.write("Makefile", c.makefile);
    std::vector<std::string> args{"-r", "--debug"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = make_in(dir, args);
    const std::string target = c.target;
    const std::string from = "Looking for an implicit rule for `" + target + "'.\n";
    const std::string end = c.found ? "Found an implicit rule for `" + target + "'.\n"
                                    : "No implicit rule found for `" + target + "'.\n";
    std::string trace = section(r.out, from, end);
    ASSERT_FALSE(trace.empty()) << r.out;
    trace = trace.substr(from.size());
    trace = trace.substr(0, trace.rfind('\n', trace.size() - 2) + 1);
    EXPECT_EQ(trace, c.trace) << r.out;
  }
}

TEST(MakeRules, MakefileSuffixRuleReplacesBuiltInSilently) {
  ScratchDir dir;
  dir.write("prog.c", kProgram);
  dir.write("makefile",
            "prog.o:\n"
            ".c.o:\n"
            "\t@echo compiling $<\n");
  RunResult r = make_in(dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "compiling prog.c\n");
  EXPECT_EQ(r.err, "");
}

TEST(MakeRules, CheckoutCommandOnlyForMissingTargets) {
  ScratchDir dir;
  dir.write("makefile",
            "all: here gone\n"
            ".PHONY: here gone\n"
            "here gone:\n"
            "\t@echo '[$(CHECKOUT,v)]'\n");
  dir.write("here", "");
  RunResult r = make_in(dir);
  EXPECT_EQ(r.status, 0) << r.err;
  // The two tabs of the value stay in front: only blanks, so nothing runs for `here'.
  EXPECT_EQ(r.out, "[\t\t]\n[\t\tco   gone]\n");
}

TEST(MakeRules, ExampleProjectBuildsThenDoesNothing) {
  ScratchDir dir;
  for (const char* name : {"Makefile", "hello.c", "greet.c", "farewell.c", "greet.h"})
    dir.write(name, read_file(source_path(std::string("examples/") + name)));
  RunResult r = make_in(dir);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* line : {"cc -O2 -Wall   -c hello.c -o hello.o\n",
                           "cc -O2 -Wall   -c greet.c -o greet.o\n",
                           "ar rvU libgreet.a greet.o\n", "ar rvU libgreet.a farewell.o\n",
                           "cc   hello.o libgreet.a   -o hello\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  EXPECT_EQ(run(dir / "hello").out, "Hello, world!\nGoodbye, world.\n");

  r = make_in(dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "make: `hello' is up to date.\n");
}

// Searches for names that differ only in their digits may reuse one another's
// failures; a run gives what it gives with every search made in full, which --debug
// (tracing each search) makes. Compared: what is remade, and the data base printed.
TEST(MakeRules, ReusedSearchesGiveWhatFullSearchesGive) {
  struct shape_case {
    const char* label;
    std::vector<const char*> files;
    const char* makefile;
    const char* made;  // what `make -k all` says it made (the rest fails)
  };
  const shape_case cases[] = {
      {"a source for some names of a shape", {"s/f17.c", "s/f5.c"},
       "o/%.o: s/%.c\n\t@echo $@\n%.c: %.y\n\t@echo $@\n"
       "all: o/f1.o o/f2.o o/f17.o o/f5.o o/f40.o o/f41.o\n",
       "o/f17.o\no/f5.o\n"},
      {"the stem in a directory part", {"g5/x.c"},
       "%.x: %/x.c\n\t@echo $@\n%.c: %.y\n\t@echo $@\nall: g1.x g2.x g3.x g5.x g6.x\n",
       "g5.x\n"},
      {"included files remade by the built-in rules", {"d/f1.d", "d/f2.d", "d/f30.d"},
       "-include d/f1.d d/f2.d d/f3.d d/f30.d d/f31.d\nall: d/f1.o d/f2.o\n", ""},
      {"a search path", {"src/f1.c", "src/f12.c"},
       "vpath %.c src\n%.o: %.c\n\t@echo $@\nall: f1.o f2.o f12.o f13.o\n", "f1.o\nf12.o\n"},
  };
  for (const shape_case& c : cases) {
    ScratchDir dir;
    for (const char* f : c.files) dir.write(f, "");
    dir.write("makefile", c.makefile);
    auto data_base = [&](std::vector<std::string> args) {
      args.insert(args.end(), {"-p", "-q", "-k", "all"});
      std::istringstream lines(make_in(dir, args).out);
      std::string kept, line;
      bool in_base = false;
      while (std::getline(lines, line)) {
        in_base = in_base || line.rfind("# Make data base", 0) == 0;
        // Only the dates and the switches differ.
        if (!in_base || line.rfind("# Make data base", 0) == 0 ||
            line.rfind("# Finished Make data base", 0) == 0 || line.rfind("MAKEFLAGS :=", 0) == 0 ||
            line.rfind("MFLAGS :=", 0) == 0)
          continue;
        kept += line + "\n";
      }
      return kept;
    };
    EXPECT_EQ(data_base({}), data_base({"--debug"})) << c.label;
    EXPECT_EQ(make_in(dir, {"-k", "all"}).out, c.made) << c.label;
  }
}

}  // namespace
