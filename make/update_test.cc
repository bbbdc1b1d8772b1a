// The update engine, command scripts and job control driven through the core API:
// file records and scripts built directly, goals updated, files and messages checked.
#include "make/update.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "make/diagnostics.h"
#include "make/jobs.h"
#include "make/scripts.h"
#include "make/switches.h"
#include "make/vars.h"
#include "tests/support/harness.h"

using namespace mk;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    program_name = "make";
    just_print = question = touch = keep_going = silent = debug = ignore_errors = 0;
    job_slots = 1;
    variable_define("SHELL", "/bin/sh", origin_default, false);
    const char* path = std::getenv("PATH");
    variable_define("PATH", path ? path : "/bin:/usr/bin", origin_environment, false);
  }

  std::string p(const std::string& name) const { return dir / name; }

  // A target with dependencies and a script (lines without their leading tab).
  file_record* rule(const std::string& name, std::vector<std::string> deps,
                    std::vector<std::string> lines, bool has_commands = true) {
    file_record* f = file_enter(p(name));
    f->is_target = true;
    dep_record** tail = &f->dependencies;
    for (const std::string& d : deps) {
      *tail = new_dep("", file_enter(p(d)));
      tail = &(*tail)->next;
    }
    if (has_commands) {
      auto* cs = new command_script;
      cs->has_file_name = true;
      cs->file_name = "Makefile";
      cs->line_number = 1;
      for (std::size_t i = 0; i < lines.size(); ++i) cs->text += (i ? "\n\t" : "\t") + lines[i];
      f->commands = cs;
    }
    return f;
  }

  int update(file_record* goal) {
    dep_record* goals = new_dep("", goal);
    int status = update_goals(goals, false);
    free_dep_chain(goals);
    return status;
  }

  testsupport::ScratchDir dir;
};

TEST_F(Engine, BuildsAChainAndReportsUpToDateGoals) {
  dir.write("a.c", "source");
  rule("a.o", {"a.c"}, {"cat $< > $@"});
  file_record* prog = rule("prog", {"a.o"}, {"@cat $^ > $@", "echo linked $@"});
  file_record* source = file_enter(p("a.c"));
  CaptureStdout();
  EXPECT_EQ(update(prog), 0);
  std::string out = GetCapturedStdout();
  EXPECT_EQ(out, "cat " + p("a.c") + " > " + p("a.o") + "\necho linked " + p("prog") +
                     "\nlinked " + p("prog") + "\n");
  EXPECT_EQ(dir.read("prog"), "source");

  CaptureStdout();
  EXPECT_EQ(update(source), -1);
  EXPECT_EQ(GetCapturedStdout(), "make: Nothing to be done for `" + p("a.c") + "'.\n");
}

TEST_F(Engine, JustPrintShowsEveryLineAndRunsNone) {
  just_print = 1;
  rule("x", {}, {"@echo made > $@"});
  file_record* top = rule("top", {"x"}, {"echo top > $@"});
  CaptureStdout();
  EXPECT_EQ(update(top), 0);
  EXPECT_EQ(GetCapturedStdout(), "echo made > " + p("x") + "\necho top > " + p("top") + "\n");
  EXPECT_FALSE(dir.exists("x"));
  EXPECT_FALSE(dir.exists("top"));
}

TEST_F(Engine, QuestionRunsNothingAndAnswersOne) {
  question = 1;
  file_record* q = rule("q", {}, {"echo q > $@"});
  CaptureStdout();
  EXPECT_EQ(update(q), 1);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_FALSE(dir.exists("q"));
}

TEST_F(Engine, TouchKeepsContentsAndSkipsPhonyTargets) {
  touch = 1;
  dir.write("dep", "");
  dir.write("full", "contents");
  dir.write("empty", "");
  dir.touch("full", -100);
  dir.touch("empty", -100);
  rule("full", {"dep"}, {"echo never > $@"});
  rule("empty", {"dep"}, {"echo never > $@"});
  file_record* phony = rule("all", {"full", "empty"}, {"echo never"});
  phony->phony = true;
  CaptureStdout();
  // The phony goal itself neither runs nor changes.
  EXPECT_EQ(update(phony), -1);
  EXPECT_EQ(GetCapturedStdout(), "touch " + p("full") + "\ntouch " + p("empty") +
                                     "\nmake: Nothing to be done for `" + p("all") + "'.\n");
  EXPECT_EQ(dir.read("full"), "contents");
  EXPECT_EQ(dir.read("empty"), "");
  EXPECT_FALSE(dir.exists("all"));
}

TEST_F(Engine, CycleIsDroppedWithOneMessage) {
  rule("c1", {"c2"}, {"echo 1 > $@"});
  rule("c2", {"c1"}, {"echo 2 > $@"});
  CaptureStdout();
  CaptureStderr();
  EXPECT_EQ(update(file_enter(p("c1"))), 0);
  GetCapturedStdout();
  EXPECT_EQ(GetCapturedStderr(),
            "make: Circular " + p("c2") + " <- " + p("c1") + " dependency dropped.\n");
  EXPECT_TRUE(dir.exists("c1"));
  EXPECT_TRUE(dir.exists("c2"));
}

TEST_F(Engine, DebugTraceIndentsByDepth) {
  debug = 1;
  dir.write("src", "");
  dir.write("obj", "");
  dir.touch("src", -100);
  file_record* f = rule("obj", {"src"}, {"echo never"});
  f->implicit_searched = true;
  file_enter(p("src"))->implicit_searched = true;
  CaptureStdout();
  EXPECT_EQ(update(f), -1);
  std::string o = p("obj"), s = p("src");
  EXPECT_EQ(GetCapturedStdout(),
            "Considering target file `" + o + "'.\n"
            "  Considering target file `" + s + "'.\n"
            "   Finished dependencies of target file `" + s + "'.\n"
            "  No need to remake target `" + s + "'.\n"
            " Finished dependencies of target file `" + o + "'.\n"
            " Dependency `" + s + "' is older than dependent `" + o + "'.\n"
            "No need to remake target `" + o + "'.\n"
            "make: `" + o + "' is up to date.\n");
}

TEST_F(Engine, KeepGoingReportsFailuresAndIgnoredErrors) {
  keep_going = 1;
  rule("bad", {}, {"exit 3"});
  rule("soft", {}, {"-exit 4", "echo after > $@"});
  file_record* all = rule("all", {"bad", "soft"}, {"echo all"});
  CaptureStdout();
  CaptureStderr();
  EXPECT_EQ(update(all), 2);
  GetCapturedStdout();
  EXPECT_EQ(GetCapturedStderr(), "make: *** [" + p("bad") + "] Error 3\n"
                                 "make: [" + p("soft") + "] Error 4 (ignored)\n"
                                 "make: Target `" + p("all") + "' not remade because of errors.\n");
  EXPECT_EQ(dir.read("soft"), "after\n");
}

TEST_F(Engine, KilledCommandDeletesItsTarget) {
  keep_going = 1;
  file_record* t = rule("half", {}, {"echo part > $@; kill -INT $$$$"});
  CaptureStdout();
  CaptureStderr();
  EXPECT_EQ(update(t), 2);
  GetCapturedStdout();
  EXPECT_EQ(GetCapturedStderr(), "make: *** [" + p("half") + "] Interrupt\n"
                                 "make: *** Deleting file `" + p("half") + "'\n");
  EXPECT_FALSE(dir.exists("half"));
}

TEST_F(Engine, MissingFileWithoutRuleStopsTheRun) {
  file_record* t = rule("needs", {"nothing-here"}, {"echo x"});
  EXPECT_EXIT(update(t), testing::ExitedWithCode(2),
              "make: \\*\\*\\* No rule to make target `.*nothing-here'.  Stop.");
  keep_going = 1;
  file_record* u = rule("needs2", {"nothing-here2"}, {"echo x"});
  CaptureStderr();
  EXPECT_EQ(update(u), 2);
  EXPECT_EQ(GetCapturedStderr(),
            "make: *** No rule to make target `" + p("nothing-here2") + "'.\n"
            "make: Target `" + p("needs2") + "' not remade because of errors.\n");
}

TEST_F(Engine, FailingCommandWithoutKeepGoingExitsWithTwo) {
  file_record* t = rule("fails", {}, {"echo part > $@; exit 1"});
  EXPECT_EXIT(update(t), testing::ExitedWithCode(2), "\\*\\*\\* \\[.*fails\\] Error 1");
}

TEST_F(Engine, CommandThatCannotStartFailsWithTwo) {
  keep_going = 1;
  variable_define("SHELL", "/no/such/shell", origin_default, false);
  file_record* t = rule("nostart", {}, {"echo x"});
  CaptureStderr();
  EXPECT_EQ(update(t), 2);
  std::string err = GetCapturedStderr();
  EXPECT_NE(err.find("make: spawnve: "), std::string::npos) << err;
}

TEST_F(Engine, DoubleColonWithoutDependenciesIsAlwaysRemade) {
  dir.write("dc", "old");
  file_record* a = rule("dc", {}, {"echo new > $@"});
  a->double_colon_head = a;
  CaptureStdout();
  EXPECT_EQ(update(a), 0);
  GetCapturedStdout();
  EXPECT_EQ(dir.read("dc"), "new\n");
}

TEST(Scripts, SplitFindsPrefixesAndRecursiveLines) {
  command_script cs;
  cs.text = "\t@-+echo a\n\techo $(MAKE)\n\tcont \\\n\tinued\n\t-@true\n\t${MAKE} -C x\n\tplain";
  split_commands(&cs);
  ASSERT_TRUE(cs.split);
  ASSERT_EQ(cs.split->lines.size(), 6u);
  EXPECT_EQ(cs.split->lines[2], "\tcont \\\n\tinued");
  std::vector<unsigned char> expected = {line_silent | line_ignore | line_recursive,
                                         line_recursive, 0, line_ignore | line_silent,
                                         line_recursive, 0};
  EXPECT_EQ(cs.split->line_flags, expected);
  EXPECT_TRUE(cs.any_recursive);
}

TEST(Scripts, AutomaticVariables) {
  program_name = "make";
  file_record* suffixes = file_enter(".SUFFIXES");
  suffixes->dependencies = new_dep("", file_enter(".c"));
  suffixes->dependencies->next = new_dep("", file_enter(".o"));

  file_record* member = file_enter("libauto.a(obj.o)");
  member->dependencies = new_dep("", file_enter("obj.o"));
  member->dependencies->next = new_dep("", file_enter("libx.a(m.o)"));
  member->dependencies->next->newer = true;
  member->dependencies->next->next = new_dep("", file_enter("obj.o"));
  file_variables_init(member);
  set_automatic_variables(member);
  auto value = [](file_record* f, const char* name) {
    variable_record* v = variable_lookup_in_set(name, f->variables->set);
    return v ? v->value : std::string("<none>");
  };
  EXPECT_EQ(value(member, "@"), "libauto.a");
  EXPECT_EQ(value(member, "%"), "obj.o");
  EXPECT_EQ(value(member, "*"), "obj");
  EXPECT_EQ(value(member, "<"), "obj.o");
  EXPECT_EQ(value(member, "^"), "obj.o m.o");
  EXPECT_EQ(value(member, "?"), "m.o");
  EXPECT_EQ(variable_lookup_in_set("@", member->variables->set)->origin, origin_automatic);
}

TEST(Jobs, ChildErrorTexts) {
  program_name = "make";
  CaptureStderr();
  report_child_error("t", 2, 0, false, false);
  report_child_error("t", 2, 0, false, true);
  report_child_error("t", 0, SIGSEGV, true, false);
  report_child_error("t", 0, SIGTERM, false, false);
  report_child_error("t", 0, 40, false, false);
  EXPECT_EQ(GetCapturedStderr(),
            "make: *** [t] Error 2\n"
            "make: [t] Error 2 (ignored)\n"
            "make: *** [t] Segmentation fault (core dumped)\n"
            "make: *** [t] Terminated\n"
            "make: *** [t] Signal 40\n");
}

}  // namespace
