#include "make/switches.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "make/vars.h"

using namespace mk;

namespace {
void reset() {
  debug = environment_overrides = ignore_errors = keep_going = just_print = print_data_base = 0;
  question = no_builtin_rules = silent = touch = print_version = print_directory = 0;
  no_print_directory = warn_undefined_variables = print_usage_flag = 0;
  job_slots = 1;
  max_load_average = -1;
  directories.clear();
  makefiles.clear();
  include_directories.clear();
  old_files.clear();
  new_files.clear();
  other_args.clear();
}

void parse(std::vector<std::string> words) {
  std::vector<char*> argv;
  static std::string name = "make";
  argv.push_back(name.data());
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  parse_switches(static_cast<int>(argv.size() - 1), argv.data(), false);
}

std::string value(const char* name) {
  variable_record* v = variable_lookup(name);
  return v ? v->value : "<none>";
}
}  // namespace

TEST(Switches, MakeflagsAndMflagsTexts) {
  struct Case {
    std::vector<std::string> args;
    bool for_makefiles;
    const char* makeflags;
    const char* mflags;
  } cases[] = {
      {{"-k", "-s", "-I", "inc"}, false, "skI inc", "-skI inc"},
      {{"-j4"}, false, "j 1", "-j 1"},
      {{"-j"}, false, "j", "-j"},
      {{"-j", "4", "goal"}, false, "j 1", "-j 1"},
      {{"--no-print-directory"}, false, "--no-print-directory", "--no-print-directory"},
      {{"-n", "-q", "-t", "-k"}, true, "k", "-k"},
      {{"-n", "-k"}, false, "nk", "-nk"},
      {{"-l", "2.5"}, false, "l 2.5", "-l 2.5"},
      {{"-l"}, false, "", ""},
      {{"-S"}, false, "", ""},
      {{"-C", "dir", "-f", "file", "-o", "old"}, false, "", ""},
      {{"-w", "--warn-undefined-variables", "-e"}, false, "--warn-undefined-variables -we",
       "--warn-undefined-variables -we"},
  };
  for (const auto& c : cases) {
    reset();
    parse(c.args);
    build_makeflags(true, c.for_makefiles);
    EXPECT_EQ(value("MAKEFLAGS"), c.makeflags) << c.args[0];
    EXPECT_EQ(value("MFLAGS"), c.mflags) << c.args[0];
  }
  reset();
}

TEST(Switches, ArgumentsOfJobsAndLoad) {
  reset();
  parse({"-j", "4", "all"});
  EXPECT_EQ(job_slots, 4u);
  EXPECT_EQ(other_args, std::vector<std::string>{"all"});
  reset();
  parse({"-j", "all"});
  EXPECT_EQ(job_slots, 0u);
  EXPECT_EQ(other_args, std::vector<std::string>{"all"});
  reset();
  parse({"--jobs=3", "-l", ".5", "-", "--makefile=mk", "--dry"});
  EXPECT_EQ(job_slots, 3u);
  EXPECT_DOUBLE_EQ(max_load_average, 0.5);
  EXPECT_EQ(makefiles, std::vector<std::string>{"mk"});
  EXPECT_EQ(just_print, 1);
  EXPECT_TRUE(other_args.empty());
  reset();
}

TEST(Switches, MakeflagsHonoursOnlyMarkedSwitches) {
  reset();
  variable_define("MAKEFLAGS", "k", origin_override, true);
  parse_makeflags_switches("MAKEFLAGS");
  EXPECT_EQ(keep_going, 1);
  reset();
  variable_define("MAKEFLAGS", "-C sub -s --bogus -j0", origin_override, true);
  parse_makeflags_switches("MAKEFLAGS");
  EXPECT_TRUE(directories.empty());
  EXPECT_EQ(silent, 1);
  EXPECT_EQ(job_slots, 1u);
  reset();
  variable_define("MAKEFLAGS", "", origin_override, true);
}

TEST(SwitchesDeathTest, BadParseEndsWithUsage) {
  EXPECT_EXIT(
      {
        reset();
        parse({"-j0"});
      },
      ::testing::ExitedWithCode(2), "the `-j' option requires a positive integral argument\n");
}
