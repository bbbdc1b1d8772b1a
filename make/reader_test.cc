#include "make/reader.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "make/expand.h"
#include "make/filetable.h"
#include "make/rulerec.h"
#include "make/scripts.h"
#include "make/startup.h"
#include "make/vars.h"

using namespace mk;

namespace {

void read(const std::string& name, const std::string& text, unsigned flags = 0) {
  ASSERT_EQ(makefile_read_text(name, text, flags), 1);
}

std::string value(const char* name) {
  variable_record* v = variable_lookup(name);
  return v ? v->value : "<undefined>";
}

std::string deps_of(const char* name) {
  file_record* f = file_lookup(name);
  if (!f) return "<no record>";
  std::string out;
  for (dep_record* d = f->dependencies; d; d = d->next) {
    if (!out.empty()) out += ' ';
    out += d->dep_name();
  }
  return out;
}

std::string names(dep_record* chain) {
  std::string out;
  for (dep_record* d = chain; d; d = d->next) {
    if (!out.empty()) out += '|';
    out += d->name;
  }
  return out;
}

// A directory of this process's own: the suite runs the same tests in several processes
// at once (one per test, and the shuffled whole).
std::string scratch_dir(const char* leaf) {
  std::string dir = ::testing::TempDir() + leaf + "-" + std::to_string(getpid());
  std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return dir;
}

}  // namespace

TEST(LogicalLines, ContinuationsBackslashesAndCounts) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
    std::vector<unsigned> counts;
  } cases[] = {
      {"a\nb", {"a", "b"}, {1, 1}},
      {"a \\\n  b\nc\n", {"a \\\n  b", "c"}, {2, 1}},
      {"x\\\\\ny\n", {"x\\", "y"}, {1, 1}},
      {"x\\\\\\\ny\n", {"x\\\\\\\ny"}, {2}},
      {"\n\nz", {"", "", "z"}, {1, 1, 1}},
      {"end\\", {"end\\"}, {1}},
  };
  for (const auto& c : cases) {
    makefile_source src{c.text, 0};
    std::string line;
    std::vector<std::string> got;
    std::vector<unsigned> counts;
    while (unsigned n = logical_line_read(line, src, "m", 1)) {
      got.push_back(line);
      counts.push_back(n);
    }
    EXPECT_EQ(got, c.lines) << c.text;
    EXPECT_EQ(counts, c.counts) << c.text;
  }
}

TEST(LogicalLines, NulEndsTheLineWithAWarning) {
  // Each line with a NUL is cut there, however many lines come between them.
  std::string text("a = 1\nb = x\0y\nc = 3\nd = \0\0z\ne = 5\n", 34);
  makefile_source src{text, 0};
  std::string line;
  testing::internal::CaptureStderr();
  std::vector<std::string> got;
  for (unsigned n = 1; logical_line_read(line, src, "nul.mk", n) == 1; ++n) got.push_back(line);
  EXPECT_EQ(got, (std::vector<std::string>{"a = 1", "b = x", "c = 3", "d = ", "e = 5"}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "nul.mk:2: warning: NUL character seen; rest of line ignored\n"
            "nul.mk:4: warning: NUL character seen; rest of line ignored\n");
}

TEST(Reader, ConditionalsChooseTheRightBranch) {
  variable_define("rd_empty", "", origin_file, true);
  variable_define("rd_full", "x", origin_file, true);
  struct Case {
    const char* text;
    const char* result;
  } cases[] = {
      {"ifdef rd_full\nR = yes\nelse\nR = no\nendif\n", "yes"},
      {"ifdef rd_empty\nR = yes\nelse\nR = no\nendif\n", "no"},
      {"ifndef rd_nosuch\nR = yes\nendif\n", "yes"},
      {"ifdef $(rd_name)\nR = yes\nelse\nR = literal\nendif\n", "literal"},
      {"  ifeq ($(rd_empty),)\nR = empty\nendif\n", "empty"},
      {"ifeq ($(rd_nosuch),)\nR = empty\nendif\n", "empty"},
      {"ifeq \"a\" 'a'\nR = quoted\nendif\n", "quoted"},
      {"ifeq (a, b)\nR = wrong\nelse\nR = a-b\nendif\n", "a-b"},
      {"ifeq (a, a)\nR = blank-after-comma\nendif\n", "blank-after-comma"},
      {"ifeq ( a,a)\nR = wrong\nelse\nR = leading-blank-kept\nendif\n", "leading-blank-kept"},
      {"ifneq ($(rd_full),x)\nR = wrong\nelse\nR = neq\nendif\n", "neq"},
      {"ifeq ((a),(a))\nR = nested\nendif\n", "nested"},
      {"ifdef rd_nosuch\n ifeq (bad syntax\n else\n R = wrong\n endif\nelse\nR = skipped\nendif\n",
       "skipped"},
      {"ifdef rd_full\nifdef rd_nosuch\nR = wrong\nelse\nR = inner-else\nendif\nendif\n",
       "inner-else"},
  };
  for (const auto& c : cases) {
    variable_define("R", "unset", origin_file, true);
    read("cond.mk", c.text);
    EXPECT_EQ(value("R"), c.result) << c.text;
  }
}

TEST(Reader, DefineBlocksKeepTheirText) {
  read("def.mk",
       "define rd_two\nfirst # not a comment\n\tsecond\nendef\n"
       "define rd_nested\ndefine inner\nendef # fine\n"
       "override define rd_over\nO\nendef\n");
  EXPECT_EQ(value("rd_two"), "first # not a comment\n\tsecond");
  EXPECT_EQ(value("rd_nested"), "define inner");
  EXPECT_EQ(variable_lookup("rd_two")->recursive, true);
  EXPECT_EQ(variable_lookup("rd_over")->origin, origin_override);
  EXPECT_EQ(expand_text("$(rd_two)"), std::string("first # not a comment\n\tsecond"));
}

TEST(Reader, DirectivesAndAssignments) {
  read("dir.mk",
       "rd_a = 1\n"
       "override rd_b := $(rd_a)2\n"
       "export rd_c = 3\n"
       "export rd_d rd_e\n"
       "unexport rd_f\n"
       "rd_g = x \\\n    y\n"
       "rd_h = a\\#b # comment\n");
  EXPECT_EQ(value("rd_b"), "12");
  EXPECT_EQ(variable_lookup("rd_b")->origin, origin_override);
  EXPECT_EQ(variable_lookup("rd_c")->exported, export_always);
  EXPECT_EQ(variable_lookup("rd_d")->exported, export_always);
  EXPECT_EQ(value("rd_e"), "");
  EXPECT_EQ(variable_lookup("rd_f")->exported, export_never);
  EXPECT_EQ(value("rd_g"), "x y");
  EXPECT_EQ(value("rd_h"), "a#b ");
  export_all_variables = false;
  read("exp.mk", "export\n");
  EXPECT_TRUE(export_all_variables);
  read("unexp.mk", "unexport\n");
  EXPECT_FALSE(export_all_variables);
}

TEST(Reader, RulesEnterTargetsDependenciesAndCommands) {
  read("rules.mk",
       "rd1 rd2: c\n"
       "rd3: b\nrd3: c\n"
       "rd4: b\nrd4: c\n\techo\n"
       "./rd5: bar\n"
       "lib.a(rd6a.o rd6b.o): x\n"
       "rd7: c:/inc/y.h\n"
       "rd8.o rd9.o: %.o: %.c\n"
       "rd10: ; @echo $(X)\n"
       "rd11: ; @echo $(rd_X) # note\n"
       "rd12:\n\t# tab comment\n\techo \\\n\t  more\n");
  EXPECT_EQ(deps_of("rd1"), "c");
  EXPECT_EQ(deps_of("rd2"), "c");
  EXPECT_EQ(deps_of("rd3"), "b c");
  EXPECT_EQ(deps_of("rd4"), "c b");
  EXPECT_TRUE(file_lookup("rd5")->is_target);
  EXPECT_EQ(file_lookup("rd5")->name, "rd5");
  EXPECT_EQ(deps_of("lib.a(rd6a.o)"), "x");
  EXPECT_EQ(deps_of("lib.a(rd6b.o)"), "x");
  EXPECT_EQ(deps_of("rd7"), "c:/inc/y.h");
  EXPECT_EQ(deps_of("rd8.o"), "rd8.c");
  EXPECT_EQ(deps_of("rd9.o"), "rd9.c");
  EXPECT_EQ(*file_lookup("rd9.o")->stem, "rd9");
  EXPECT_EQ(file_lookup("rd10")->commands->text, " @echo $(X)");
  EXPECT_EQ(file_lookup("rd11")->commands->text, " @echo  ");
  command_script* s = file_lookup("rd12")->commands;
  EXPECT_EQ(s->text, "\t# tab comment\n\techo \\\n\t  more");
  EXPECT_EQ(s->line_number, 14u);
  EXPECT_EQ(s->file_name, "rules.mk");
  EXPECT_EQ(file_lookup("rd4")->commands->line_number, 6u);
}

// Lines of plain names take a shorter way through the reader; what they give must be
// what the full reading gives, and lines that only look plain must still get it.
TEST(Reader, PlainRuleLinesGiveWhatTheFullReadingGives) {
  read("plain.mk",
       "pl1 pl2: ./pd1 .//pd2 ./ \\\n  pd3\\\n pd4   \n"
       "pl3 : pd5\\\n\n"
       "pl4:\\\n pd6\n"
       "ifdef: pd7\n"
       "export pl5: pd8\n"
       "ifdef pl_undefined\npl6: pd9\nendif\n"
       "pl7: pd10\n\techo pl7\n"
       "pl8: pd11 \\\\\n");
  EXPECT_EQ(deps_of("pl1"), "pd1 pd2 ./ pd3 pd4");
  EXPECT_EQ(deps_of("pl2"), "pd1 pd2 ./ pd3 pd4");
  EXPECT_EQ(deps_of("pl3"), "pd5");
  EXPECT_EQ(deps_of("pl4"), "pd6");
  EXPECT_EQ(deps_of("ifdef"), "pd7");
  // A directive word first: the export directive, no rule.
  EXPECT_EQ(file_lookup("export"), nullptr);
  EXPECT_EQ(file_lookup("pl5:"), nullptr);
  EXPECT_EQ(value("pd8"), "");
  EXPECT_EQ(file_lookup("pl6"), nullptr);
  ASSERT_TRUE(file_lookup("pl7") && file_lookup("pl7")->commands);
  EXPECT_EQ(file_lookup("pl7")->commands->text, "\techo pl7");
  EXPECT_EQ(file_lookup("pl7")->commands->line_number, 14u);
  EXPECT_EQ(deps_of("pl8"), "pd11 \\");
}

TEST(Reader, DoubleColonRulesGetSeparateEntries) {
  read("dc.mk", "rd_all:: x\n\techo 1\nrd_all:: y\n\techo 2\n");
  file_record* head = file_lookup("rd_all");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->double_colon_head, head);
  ASSERT_TRUE(head->double_colon_next);
  EXPECT_EQ(head->double_colon_next->double_colon_head, head);
  EXPECT_EQ(head->dependencies->dep_name(), "x");
  EXPECT_EQ(head->double_colon_next->dependencies->dep_name(), "y");
  EXPECT_EQ(head->double_colon_next->commands->text, "\techo 2");
}

TEST(Reader, SuffixesAndDefaultGoal) {
  default_goal_file = nullptr;
  read("goal.mk",
       ".SUFFIXES: .rdq .rdz rdplain\n"
       ".PHONY: rd_goal\n"
       ".rdq.rdz:\n\tcc\n"
       "rdplain:\n"
       "rdplain.rdq:\n"
       "rd_goal: x\n"
       "rd_later: y\n");
  ASSERT_TRUE(default_goal_file);
  EXPECT_EQ(default_goal_file->name, "rd_goal");
  read("suf.mk", ".SUFFIXES:\n.SUFFIXES: .a .b\n");
  EXPECT_EQ(deps_of(".SUFFIXES"), ".a .b");
  default_goal_file = nullptr;
  read("nogoal.mk", "rd_not_default: x\n", read_flag_no_default_goal);
  EXPECT_EQ(default_goal_file, nullptr);
}

TEST(Reader, NonFatalMessages) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"ifdef X\nelse junk\nendif\n", "e.mk:2: Extraneous text after `else' directive\n"},
      {"ifeq (a,a) junk\nendif extra\n",
       "e.mk:1: Extraneous text after `ifeq' directive\ne.mk:2: Extraneous text after `endif' "
       "directive\n"},
      {"define V\nx\nendef junk\n", "e.mk:3: Extraneous text after `endef' directive\n"},
      {"define V\nx\nendef # comment\n", ""},
      {"override\n", "e.mk:1: empty `override' directive\n"},
      {"include\n-include $(nothing)\n",
       "e.mk:1: no file name for `include'\ne.mk:2: no file name for `-include'\n"},
      {"include rd_no_such.mk\n-include rd_no_such2.mk\n",
       "e.mk:1: rd_no_such.mk: No such file or directory\n"},
      {"rdn.o: %.o: %.c\nrdn.x: %.o: %.c\n",
       "e.mk:2: target `rdn.x' doesn't match the target pattern\n"},
      {"rdn2 rdn2: ; echo\n", "e.mk:1: target `rdn2' given more than once in the same rule.\n"},
      {"rdn3:\n\techo 1\n\nrdn3:\n\techo 2\n",
       "e.mk:5: warning: overriding commands for target `rdn3'\n"
       "e.mk:2: warning: ignoring old commands for target `rdn3'\n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    makefile_read_text("e.mk", c.text, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.text;
  }
  EXPECT_EQ(deps_of("rdn.x"), "");
}

TEST(Reader, IncludeSearchesDirectoriesWithAFreshConditionalStack) {
  std::string dir = scratch_dir("rd_inc");
  std::ofstream(dir + "/inc.mk") << "ifdef rd_never\nRDI = wrong\nelse\nRDI = included\nendif\n";
  std::ofstream(dir + "/open.mk") << "ifdef rd_never\n";
  include_path_build({dir + "/"});
  ASSERT_FALSE(include_directory_list.empty());
  EXPECT_EQ(include_directory_list[0], dir);
  read("top.mk", "ifndef rd_never\ninclude inc.mk\nendif\nRDJ = after\n");
  EXPECT_EQ(value("RDI"), "included");
  EXPECT_EQ(value("RDJ"), "after");
  EXPECT_EQ(makefiles_read->file->name, dir + "/inc.mk");
  EXPECT_EQ(makefiles_read->read_flags, read_flag_search_path | read_flag_no_tilde);
  EXPECT_EQ(makefiles_read->next->file->name, "top.mk");
  EXPECT_EXIT(makefile_read_text("top2.mk", "include open.mk\nendif\n", 0),
              testing::ExitedWithCode(2),
              "^" + dir + "/open.mk:1: \\*\\*\\* missing `endif'\\.  Stop\\.");
  EXPECT_EXIT(makefile_read_text("top3.mk", "x = 1\ninclude inc.mk\n\nfoo\n", 0),
              testing::ExitedWithCode(2), "^top3.mk:4: \\*\\*\\* missing separator");
  include_path_build({});
}

TEST(Reader, TildeExpansion) {
  variable_define("HOME", "/home/rdtest", origin_file, true);
  EXPECT_EQ(*tilde_expand("~"), "/home/rdtest");
  EXPECT_EQ(*tilde_expand("~/x/y"), "/home/rdtest/x/y");
  EXPECT_EQ(*tilde_expand("plain"), "plain");
  EXPECT_FALSE(tilde_expand("~rd_no_such_user_here/x"));
  EXPECT_EQ(*tilde_expand("~root/x"), "/root/x");
}

TEST(NameLists, ParseGroupsArchiveMembersAndStripsDotSlash) {
  struct Case {
    const char* text;
    bool strip;
    const char* names;
  } cases[] = {
      {"a b c", false, "a|b|c"},
      {"./foo .//bar ./ .", true, "foo|bar|./|."},
      {"./foo", false, "./foo"},
      {"lib(a b c)", false, "lib(a)|lib(b)|lib(c)"},
      {"lib( a b )", false, "lib(a)|lib(b)"},
      {"x lib(a) y)", false, "x|lib(a)|y)"},
      {"(a b)", false, "(a|b)"},
      {"c:/x d", false, "c:/x|d"},
      {"a\\ b c", false, "a b|c"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    char* p = text.data();
    dep_record* chain = name_list_glob(name_list_parse(&p, '\0', name_kind::name, c.strip),
                                       name_kind::name);
    EXPECT_EQ(names(chain), c.names) << c.text;
    free_dep_chain(chain);
  }
  std::string text = "t1 t2: deps";
  char* p = text.data();
  dep_record* chain = name_list_parse(&p, ':', name_kind::name, true);
  EXPECT_EQ(*p, ':');
  EXPECT_EQ(names(chain), "t2|t1");  // reverse text order before globbing
  free_dep_chain(chain);
}

TEST(NameLists, GlobKeepsUnmatchedPatterns) {
  std::string dir = scratch_dir("rd_glob");
  std::ofstream(dir + "/b.c") << "";
  std::ofstream(dir + "/a.c") << "";
  std::string text = dir + "/*.c " + dir + "/*.none";
  char* p = text.data();
  dep_record* chain =
      name_list_glob(name_list_parse(&p, '\0', name_kind::dependency, false), name_kind::dependency);
  EXPECT_EQ(names(chain), dir + "/a.c|" + dir + "/b.c|" + dir + "/*.none");
  free_dep_chain(chain);
}

TEST(NameLists, DuplicateDependenciesRemovedKeepingTheFirst) {
  dep_record* chain = nullptr;
  dep_record** tail = &chain;
  for (int i = 0; i < 10000; ++i) {
    *tail = new_dep("n" + std::to_string(i % 5000));
    tail = &(*tail)->next;
  }
  *tail = new_dep("", file_enter("rd_dup_file"));
  tail = &(*tail)->next;
  *tail = new_dep("rd_dup_file");
  duplicate_dependencies_remove(chain);
  std::size_t count = 0;
  for (dep_record* d = chain; d; d = d->next) ++count;
  EXPECT_EQ(count, 5001u);
  EXPECT_EQ(chain->name, "n0");
  EXPECT_EQ(chain->next->name, "n1");
  free_dep_chain(chain);
}

TEST(NameLists, SemicolonFind) {
  std::string a = "a: b ; c";
  EXPECT_STREQ(semicolon_find(a.data()), "; c");
  std::string b = "a: b # ; c";
  EXPECT_EQ(semicolon_find(b.data()), nullptr);
  std::string c = "a: b \\; c ; d";
  EXPECT_STREQ(semicolon_find(c.data()), "; d");
}
