#include "make/vars.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "make/diagnostics.h"
#include "make/filetable.h"
#include "make/switches.h"

using namespace mk;

namespace {
std::string value_of(const char* name) {
  variable_record* v = variable_lookup(name);
  return v ? v->value : "<none>";
}
variable_record* assign(const char* line, variable_origin origin = origin_file) {
  std::string copy = line;
  return try_assignment("Makefile", 1, copy.data(), origin);
}
std::set<std::string> environment_of(file_record* f) {
  std::set<std::string> out;
  char** env = child_environment(f);
  for (char** e = env; *e; ++e) out.insert(*e);
  free_environment(env);
  return out;
}
}  // namespace

TEST(Variables, OriginPrecedence) {
  variable_define("CC", "y", origin_command_line, true);
  assign("CC = x");
  EXPECT_EQ(value_of("CC"), "y");
  EXPECT_EQ(variable_lookup("CC")->origin, origin_command_line);
  assign("CC = x", origin_override);
  EXPECT_EQ(value_of("CC"), "x");

  environment_overrides = 1;
  variable_define("ECC", "env", origin_environment, true);
  assign("ECC = x");
  EXPECT_EQ(value_of("ECC"), "env");
  EXPECT_EQ(variable_lookup("ECC")->origin, origin_environment_override);
  environment_overrides = 0;
}

TEST(Variables, AssignmentRecognition) {
  struct Case {
    const char* line;
    const char* name;  // null: not an assignment
    const char* value;
    bool recursive;
  } cases[] = {
      {"foo bar = 1", "foo bar", "1", true},
      {"a:b = c", nullptr, nullptr, false},
      {"x # = y", nullptr, nullptr, false},
      {"plain text", nullptr, nullptr, false},
      {"  V  =  two  ", "V", "two  ", true},
      {"S := $(V)", "S", "two  ", false},
      {"P+=x", "P", "x", true},
      {"E =", "E", "", true},
      {"C+ = z", "C+", "z", true},
  };
  for (const auto& c : cases) {
    variable_record* v = assign(c.line);
    if (!c.name) {
      EXPECT_EQ(v, nullptr) << c.line;
      continue;
    }
    ASSERT_NE(v, nullptr) << c.line;
    EXPECT_EQ(v->name, c.name);
    EXPECT_EQ(v->value, c.value) << c.line;
    EXPECT_EQ(v->recursive, c.recursive) << c.line;
  }
}

TEST(Variables, Append) {
  assign("A = a");
  assign("A += b");
  EXPECT_EQ(value_of("A"), "a b");
  assign("B :=");
  assign("B += b");
  EXPECT_EQ(value_of("B"), " b");
  assign("Y = y1");
  assign("X := $(Y)");
  assign("X += $(Y)");
  EXPECT_EQ(value_of("X"), "y1 y1");
  EXPECT_FALSE(variable_lookup("X")->recursive);
  assign("R = $(Y)");
  assign("R += $(Y)");
  EXPECT_EQ(value_of("R"), "$(Y) $(Y)");
  variable_define("CL", "c", origin_command_line, true);
  assign("CL += more");
  EXPECT_EQ(value_of("CL"), "c");
}

TEST(VariablesDeathTest, EmptyName) {
  EXPECT_EXIT(assign("$(EMPTY) = 3"), ::testing::ExitedWithCode(2),
              "^Makefile:1: \\*\\*\\* empty variable name\\.  Stop\\.\n$");
}

TEST(Variables, ChildEnvironment) {
  variable_define("PATH", "/bin", origin_environment, true)->exported = export_always;
  assign("CFLAGS = -O");
  assign("my-var = 1");
  variable_define("CMDLINE", "c", origin_command_line, true);
  variable_define("DEFAULTED", "d", origin_default, true);
  auto env = environment_of(nullptr);
  EXPECT_TRUE(env.count("PATH=/bin"));
  EXPECT_FALSE(env.count("CFLAGS=-O"));
  EXPECT_TRUE(env.count("CMDLINE=c"));
  EXPECT_FALSE(env.count("DEFAULTED=d"));
  char level[32];
  std::snprintf(level, sizeof level, "MAKELEVEL=%u", makelevel + 1);
  EXPECT_TRUE(env.count(level));

  export_all_variables = true;
  env = environment_of(nullptr);
  EXPECT_TRUE(env.count("CFLAGS=-O"));
  EXPECT_FALSE(env.count("my-var=1"));
  variable_lookup("my-var")->exported = export_always;
  EXPECT_TRUE(environment_of(nullptr).count("my-var=1"));
  export_all_variables = false;

  // The innermost definition is the one exported, expanded now when recursive.
  file_record* f = file_enter("env-target");
  variable_define("INNER", "outer", origin_command_line, true);
  assign("REF = value");
  variable_define_for_file("INNER", "$(REF)", origin_command_line, true, f);
  env = environment_of(f);
  EXPECT_TRUE(env.count("INNER=value"));
  EXPECT_FALSE(env.count("INNER=outer"));
}

TEST(Variables, ScopesAndFileSets) {
  assign("SCOPED = global");
  scope_push();
  variable_define("SCOPED", "inner", origin_automatic, false);
  EXPECT_EQ(value_of("SCOPED"), "inner");
  scope_pop();
  EXPECT_EQ(value_of("SCOPED"), "global");

  file_record* parent = file_enter("parent-file");
  file_record* child = file_enter("child-file");
  child->parent = parent;
  variable_define_for_file("PV", "p", origin_file, true, parent);
  file_variables_init(child);
  variable_set_list* saved = current_set_list;
  current_set_list = child->variables;
  EXPECT_EQ(value_of("PV"), "p");
  EXPECT_EQ(value_of("SCOPED"), "global");
  current_set_list = saved;
  EXPECT_EQ(value_of("PV"), "<none>");
}

TEST(Variables, Printing) {
  variable_record a{"A", "$(B)", origin_file, true};
  variable_record c{"C", "x$y", origin_file, false};
  variable_record v{"V", "  ", origin_file, true};
  variable_record d{"D", "one\ntwo", origin_command_line, true};
  testing::internal::CaptureStdout();
  print_variable(&a, "");
  print_variable(&c, "");
  print_variable(&v, "# ");
  print_variable(&d, "");
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "# makefile\nA = $(B)\n# makefile\nC := x$$y\n# makefile\n# V = $(subst ,,  )\n"
            "# command line\ndefine D\none\ntwo\nendef\n");
  EXPECT_STREQ(origin_word(origin_environment_override), "environment override");
  EXPECT_STREQ(origin_label(origin_override), "`override' directive");
}

TEST(Variables, SetStatistics) {
  variable_set set(13);
  for (int i = 0; i < 26; ++i)
    variable_define_in_set(std::string(1, static_cast<char>('a' + i)), "", origin_file, true, &set);
  testing::internal::CaptureStdout();
  print_variable_set(&set, "");
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("# 26 variables in 13 hash buckets.\n# average of 2.0 variables per bucket, max "),
            std::string::npos);
  variable_set empty(23);
  testing::internal::CaptureStdout();
  print_variable_set(&empty, "");
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "# No variables.\n");
}
