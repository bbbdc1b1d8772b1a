#include "make/builtins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "make/filetable.h"
#include "make/rules.h"
#include "make/rules_test_fixture.h"
#include "make/scripts.h"
#include "make/switches.h"
#include "make/vars.h"

namespace mk {
namespace {

class BuiltinsTest : public testing::PatternRuleTest {
 protected:
  void TearDown() override {
    no_builtin_rules = 0;
    PatternRuleTest::TearDown();
  }
  static std::vector<std::string> suffix_list() {
    std::vector<std::string> names;
    for (dep_record* d = file_lookup(".SUFFIXES")->dependencies; d; d = d->next)
      names.push_back(d->dep_name());
    return names;
  }
};

const char kSuffixes[] =
    ".out .a .ln .o .c .cc .C .p .f .F .r .y .l .s .S .mod .sym .def .h .info .dvi .tex "
    ".texinfo .texi .txinfo .w .ch .web .sh .elc .el";

TEST_F(BuiltinsTest, DefaultSuffixes) {
  install_default_suffixes();
  std::vector<std::string> expected;
  std::string word;
  for (const char* p = kSuffixes;; ++p) {
    if (*p == ' ' || *p == '\0') {
      expected.push_back(word);
      word.clear();
      if (!*p) break;
    } else {
      word += *p;
    }
  }
  EXPECT_EQ(suffix_list(), expected);
  variable_record* v = variable_lookup("SUFFIXES");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->value, kSuffixes);
  EXPECT_FALSE(v->recursive);
  EXPECT_EQ(v->origin, origin_default);
}

TEST_F(BuiltinsTest, NoBuiltinRulesKeepsVariablesOnly) {
  if (file_record* s = file_lookup(".SUFFIXES")) {  // left by an earlier test
    free_dep_chain(s->dependencies);
    s->dependencies = nullptr;
  }
  no_builtin_rules = 1;
  install_default_suffixes();
  install_default_suffix_rules();
  define_default_variables();
  install_default_pattern_rules();
  ASSERT_NE(file_lookup(".SUFFIXES"), nullptr);
  EXPECT_TRUE(suffix_list().empty());
  EXPECT_EQ(variable_lookup("SUFFIXES")->value, "");
  file_record* c_o = file_lookup(".c.o");
  EXPECT_TRUE(c_o == nullptr || c_o->commands == nullptr);
  EXPECT_EQ(pattern_rules, nullptr);
  ASSERT_NE(variable_lookup("CC"), nullptr);
  EXPECT_EQ(variable_lookup("CC")->value, "cc");
}

TEST_F(BuiltinsTest, DefaultVariables) {
  struct Case {
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"AR", "ar"},
      {"ARFLAGS", "rv"},
      {"CC", "cc"},
      {"CXX", "g++"},
      {"CHECKOUT,v",
       "$(patsubst $@-noexist,$(CO) $(COFLAGS) $< $@,\t\t$(filter-out $@,$(firstword "
       "$(wildcard $@) $@-noexist)))"},
      {"RM", "rm -f"},
      {"COMPILE.c", "$(CC) $(CFLAGS) $(CPPFLAGS) $(TARGET_ARCH) -c"},
      {"LINK.o", "$(CC) $(LDFLAGS) $(TARGET_ARCH)"},
      {"LINK.s", "$(CC) $(ASFLAGS) $(LDFLAGS) $(TARGET_MACH)"},
      {"LEX.l", "$(LEX) $(LFLAGS) -t"},
      {"OUTPUT_OPTION", "-o $@"},
  };
  define_default_variables();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    variable_record* v = variable_lookup(c.name);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->value, c.value);
    EXPECT_TRUE(v->recursive);
    EXPECT_EQ(v->origin, origin_default);
  }
}

TEST_F(BuiltinsTest, EnvironmentBeatsDefault) {
  variable_define("CXX", "clang++", origin_environment, true);
  define_default_variables();
  EXPECT_EQ(variable_lookup("CXX")->value, "clang++");
  EXPECT_EQ(variable_lookup("CXX")->origin, origin_environment);
}

TEST_F(BuiltinsTest, SuffixRulesAreBuiltInAndKeepExistingCommands) {
  command_script* mine = script("my yacc");
  file_enter(".y.c")->commands = mine;
  install_default_suffix_rules();
  struct Case {
    const char* target;
    const char* commands;
  };
  const Case cases[] = {
      {".c.o", "$(COMPILE.c) $< $(OUTPUT_OPTION)"},
      {".o", "$(LINK.o) $^ $(LOADLIBES) $(LDLIBS) -o $@"},
      {".sh", "cat $< >$@ \n chmod a+x $@"},
      {".l.ln", "@$(RM) $*.c\n $(LEX.l) $< > $*.c\n$(LINT.c) -i $*.c -o $@\n $(RM) $*.c"},
      {".web.tex", "$(WEAVE) $<"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    file_record* f = file_lookup(c.target);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->commands, nullptr);
    EXPECT_EQ(f->commands->text, c.commands);
    EXPECT_FALSE(f->commands->has_file_name);
    EXPECT_FALSE(f->is_target);
  }
  EXPECT_EQ(file_lookup(".y.c")->commands, mine);
}

TEST_F(BuiltinsTest, PatternRulesInTableOrder) {
  // A makefile rule with the same patterns keeps its place and its commands.
  rule({"%.c"}, {"%.w", "%.ch"}, script("mine"));
  install_default_pattern_rules();
  EXPECT_EQ(describe(),
            "%.c: %.w %.ch [mine]\n"
            "(%): % [$(AR) $(ARFLAGS) $@ $<]\n"
            "%.out: % [@rm -f $@ \n cp $< $@]\n"
            "%.tex: %.w %.ch [$(CWEAVE) $^ $@]\n"
            "%:: %,v [+$(CHECKOUT,v)]\n"
            "%:: RCS/%,v [+$(CHECKOUT,v)]\n"
            "%:: s.% [$(GET) $(GFLAGS) $(SCCS_OUTPUT_OPTION) $<]\n"
            "%:: SCCS/s.% [$(GET) $(GFLAGS) $(SCCS_OUTPUT_OPTION) $<]\n");
}

TEST_F(BuiltinsTest, ConvertedBuiltInRulesForCSources) {
  install_default_suffixes();
  install_default_suffix_rules();
  convert_suffix_rules();
  bool link = false, compile = false, archive = false;
  for (pattern_rule* r = pattern_rules; r; r = r->next) {
    std::string deps = r->dependencies ? r->dependencies->dep_name() : "";
    if (r->targets[0] == "%" && deps == "%.o") link = r->commands == file_lookup(".o")->commands;
    if (r->targets[0] == "%.o" && deps == "%.c")
      compile = r->commands == file_lookup(".c.o")->commands;
    if (r->targets[0] == "(%.o)") archive = true;
  }
  EXPECT_TRUE(link);
  EXPECT_TRUE(compile);
  EXPECT_FALSE(archive);  // no built-in rule makes a .a from a source
}

}  // namespace
}  // namespace mk
