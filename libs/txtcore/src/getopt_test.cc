#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "txtcore/txtcore.h"

namespace {

// An argument vector the scanner may permute, and the options it returned.
struct Scan {
  std::vector<std::string> storage;
  std::vector<char*> argv;
  std::string results;  // each result as a character; optargs after '='
  std::string err;

  explicit Scan(std::vector<std::string> args) : storage(std::move(args)) {
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(argv.size()) - 1; }
  std::vector<std::string> order() const {
    std::vector<std::string> out;
    for (int i = 0; i < argc(); ++i) out.emplace_back(argv[i]);
    return out;
  }
  void run(const char* optstring, const struct option* longopts = nullptr, bool long_only = false) {
    optind = 0;
    testing::internal::CaptureStderr();
    for (;;) {
      int c = longopts == nullptr ? getopt(argc(), argv.data(), optstring)
              : long_only         ? getopt_long_only(argc(), argv.data(), optstring, longopts, nullptr)
                                  : getopt_long(argc(), argv.data(), optstring, longopts, nullptr);
      if (c == -1) break;
      results += c == 1 ? '#' : static_cast<char>(c);
      if (optarg) results += std::string("=") + optarg + " ";
    }
    err = testing::internal::GetCapturedStderr();
  }
};

const struct option long_table[] = {
    {"verbose", no_argument, nullptr, 'v'},
    {"version", no_argument, nullptr, 'V'},
    {"output", required_argument, nullptr, 'o'},
    {"color", optional_argument, nullptr, 'c'},
    {nullptr, 0, nullptr, 0},
};

TEST(Getopt, PermutesOperandsAfterOptions) {
  Scan s({"prog", "x", "-a", "y", "-b", "arg", "z"});
  s.run("ab:");
  EXPECT_EQ(s.results, "ab=arg ");
  EXPECT_EQ(s.order(), (std::vector<std::string>{"prog", "-a", "-b", "arg", "x", "y", "z"}));
  EXPECT_EQ(optind, 4);
}

TEST(Getopt, DoubleDashEndsOptions) {
  Scan s({"prog", "x", "-a", "--", "-b"});
  s.run("ab");
  EXPECT_EQ(s.results, "a");
  EXPECT_EQ(s.order(), (std::vector<std::string>{"prog", "-a", "--", "x", "-b"}));
  EXPECT_EQ(optind, 3);
}

TEST(Getopt, PlusAndPosixlyCorrectStopAtFirstOperand) {
  Scan s({"prog", "-a", "x", "-b"});
  s.run("+ab");
  EXPECT_EQ(s.results, "a");
  EXPECT_EQ(optind, 2);

  setenv("POSIXLY_CORRECT", "1", 1);
  Scan p({"prog", "-a", "x", "-b"});
  p.run("ab");
  unsetenv("POSIXLY_CORRECT");
  EXPECT_EQ(p.results, "a");
  EXPECT_EQ(optind, 2);
}

TEST(Getopt, MinusReturnsOperandsInOrder) {
  Scan s({"prog", "x", "-a", "y"});
  s.run("-a");
  EXPECT_EQ(s.results, "#=x a#=y ");
}

TEST(Getopt, ClustersAndArguments) {
  Scan s({"prog", "-abfoo", "-b", "bar", "-cval", "-c", "-d"});
  s.run("ab:c::d");
  EXPECT_EQ(s.results, "ab=foo b=bar c=val cd");
}

TEST(Getopt, ShortDiagnostics) {
  Scan unknown({"prog", "-q"});
  unknown.run("a");
  EXPECT_EQ(unknown.results, "?");
  EXPECT_EQ(unknown.err, "prog: invalid option -- q\n");

  setenv("POSIXLY_CORRECT", "1", 1);
  Scan illegal({"prog", "-q"});
  illegal.run("a");
  unsetenv("POSIXLY_CORRECT");
  EXPECT_EQ(illegal.err, "prog: illegal option -- q\n");

  Scan missing({"prog", "-b"});
  missing.run("b:");
  EXPECT_EQ(missing.results, "?");
  EXPECT_EQ(missing.err, "prog: option requires an argument -- b\n");

  Scan colon({"prog", "-b"});
  colon.run(":b:");
  EXPECT_EQ(colon.results, ":");
  EXPECT_EQ(colon.err, "");

  opterr = 0;
  Scan quiet({"prog", "-q"});
  quiet.run("a");
  opterr = 1;
  EXPECT_EQ(quiet.err, "");
}

TEST(GetoptLong, PrefixesArgumentsAndFlags) {
  Scan s({"prog", "--out=f", "--output", "g", "--col", "--color=red", "--verb", "op"});
  s.run("", long_table);
  EXPECT_EQ(s.results, "o=f o=g cc=red v");
  EXPECT_EQ(s.order().back(), "op");

  int flag = 0;
  const struct option flagged[] = {{"flag", no_argument, &flag, 7}, {nullptr, 0, nullptr, 0}};
  Scan f({"prog", "--fl"});
  f.run("", flagged);
  EXPECT_EQ(f.results, std::string(1, '\0'));
  EXPECT_EQ(flag, 7);
}

TEST(GetoptLong, ExactMatchWinsOverPrefixes) {
  const struct option table[] = {{"ver", no_argument, nullptr, 'a'},
                                 {"verbose", no_argument, nullptr, 'b'},
                                 {nullptr, 0, nullptr, 0}};
  Scan s({"prog", "--ver"});
  s.run("", table);
  EXPECT_EQ(s.results, "a");
}

TEST(GetoptLong, Diagnostics) {
  struct Case {
    std::vector<std::string> args;
    bool long_only;
    std::string err;
  };
  const Case cases[] = {
      {{"p", "--ver"}, false, "p: option `--ver' is ambiguous\n"},
      {{"p", "--verbose=x"}, false, "p: option `--verbose' doesn't allow an argument\n"},
      {{"p", "-verbose=x"}, true, "p: option `-verbose' doesn't allow an argument\n"},
      {{"p", "--output"}, false, "p: option `--output' requires an argument\n"},
      {{"p", "--nothing"}, false, "p: unrecognized option `--nothing'\n"},
      {{"p", "-nothing"}, true, "p: unrecognized option `-nothing'\n"},
  };
  for (const Case& c : cases) {
    Scan s(c.args);
    s.run("", long_table, c.long_only);
    EXPECT_EQ(s.results, "?") << c.err;
    EXPECT_EQ(s.err, c.err);
  }
}

TEST(GetoptLong, LongOnlyFallsBackToShortOptions) {
  Scan s({"prog", "-a", "-output", "x", "-ab"});
  s.run("ab", long_table, true);
  EXPECT_EQ(s.results, "ao=x ab");
}

TEST(Getopt, NonOptionFlagsFromTheEnvironment) {
  const std::string name = "_" + std::to_string(getpid()) + "_XIL_nonoption_argv_flags_";
  setenv(name.c_str(), "001", 1);
  Scan s({"prog", "-a", "-b"});
  s.run("ab");
  unsetenv(name.c_str());
  EXPECT_EQ(s.results, "a");
  EXPECT_EQ(s.order(), (std::vector<std::string>{"prog", "-a", "-b"}));
  EXPECT_EQ(optind, 2);
}

}  // namespace
