#include "platform/args.h"

#include <gtest/gtest.h>

#include "tests/support/harness.h"

using testsupport::ScratchDir;

namespace {
std::vector<std::string> expand(std::vector<std::string> args) {
  std::vector<char*> v;
  for (auto& a : args) v.push_back(a.data());
  v.push_back(nullptr);
  return platform::expand_arguments(static_cast<int>(args.size()), v.data());
}
}  // namespace

TEST(Arguments, ResponseFilesGiveTheirLinesAndWildcardsMatchNames) {
  ScratchDir dir;
  dir.write("a.c", "");
  dir.write("b.c", "");
  dir.write("resp", "one\r\ntwo words\n" + dir.path() + "/*.c\n" + dir.path() + "/*.none\n");
  auto out = expand({"prog", "@" + dir.path() + "/resp", "*.x", "@" + dir.path() + "/missing", "@"});
  std::vector<std::string> want = {"prog", "one", "two words", dir.path() + "/a.c", dir.path() + "/b.c",
                                   dir.path() + "/*.none", "*.x", "@" + dir.path() + "/missing", "@"};
  EXPECT_EQ(out, want);
}

TEST(Arguments, ProgramNameIsNeverExpanded) {
  ScratchDir dir;
  dir.write("resp", "x\n");
  auto out = expand({"@" + dir.path() + "/resp"});
  EXPECT_EQ(out, std::vector<std::string>{"@" + dir.path() + "/resp"});
}
