// Builds small projects written in the style of today's public projects (their
// makefile constructs, not their size) and runs the programs they make; a second
// run builds nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/harness.h"

using namespace testsupport;

namespace {

// Copies a project of this directory into the scratch directory.
void copy_project(const std::string& name, const ScratchDir& dir) {
  std::filesystem::path from = source_path("tests/realworld/" + name);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(from)) {
    if (!entry.is_regular_file()) continue;
    std::string relative = std::filesystem::relative(entry.path(), from).string();
    dir.write(relative, read_file(entry.path().string()));
  }
}

bool have_compiler() {
  RunOptions options;
  options.args = {"-c", "command -v cc"};
  return run("/bin/sh", options).status == 0;
}

// Builds the project, checks that nothing is compiled again the second time.
RunResult build(const ScratchDir& dir, std::vector<std::string> args = {}) {
  RunResult first = run_make(dir, args);
  EXPECT_EQ(first.status, 0) << first.out << first.err;
  RunResult second = run_make(dir, args);
  EXPECT_EQ(second.status, 0) << second.err;
  for (const std::string& line : lines(second.out))
    EXPECT_EQ(line.find("cc "), std::string::npos) << "built again: " << second.out;
  return first;
}

std::string run_program(const ScratchDir& dir, const std::string& program) {
  RunResult r = run(dir / program);
  EXPECT_EQ(r.status, 0) << program << r.err;
  return r.out;
}

}  // namespace

class RealWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_compiler()) GTEST_SKIP() << "no C compiler (cc) on this machine: the projects cannot be built";
  }
};

TEST_F(RealWorld, PortableLibraryStyle) {
  ScratchDir dir;
  copy_project("portable", dir);
  RunResult r = build(dir);
  EXPECT_NE(r.out.find("cc -O2 -DPLATFORM=\\\"linux\\\"  -c main.c"), std::string::npos) << r.out;
  EXPECT_EQ(run_program(dir, "hello"), "hello from linux\n");

  // The defaults give way to the command line; the install goes below DESTDIR.
  r = run_make(dir, {"install", "DESTDIR=" + dir.path() + "/stage", "PREFIX=/opt/x"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(dir.exists("stage/opt/x/bin/hello"));
  r = run_make(dir, {"install", "DESTDIR=" + dir.path() + "/stage"});
  EXPECT_TRUE(dir.exists("stage/usr/local/bin/hello")) << r.out << r.err;

  ScratchDir other;
  copy_project("portable", other);
  build(other, {"GREETING=hi", "CFLAGS=-O0"});
  EXPECT_EQ(run_program(other, "hello"), "hi from linux\n");
}

TEST_F(RealWorld, GeneratedRulesStyle) {
  ScratchDir dir;
  copy_project("generated", dir);
  RunResult r = build(dir);
  EXPECT_EQ(lines(r.out).front(), "programs: hello count objects: 3");
  EXPECT_NE(r.out.find("mkdir -p build\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("cc -O -DCOUNT_TO=3  -c -o build/count.o count.c"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("cc -O   -c -o build/main.o main.c"), std::string::npos) << r.out;
  EXPECT_EQ(run_program(dir, "build/hello"), "hello from generated rules\n");
  EXPECT_EQ(run_program(dir, "build/count"), "1\n2\n3\n");
  r = run_make(dir, {"clean"});
  EXPECT_FALSE(dir.exists("build"));
}

TEST_F(RealWorld, LayeredProjectStyle) {
  ScratchDir dir;
  copy_project("layered", dir);
  RunResult r = build(dir);
  EXPECT_NE(r.out.find("make[1]: Entering directory"), std::string::npos) << r.out;
  EXPECT_EQ(run_program(dir, "app"), "hello from layered build\n");
  EXPECT_TRUE(dir.exists("main.d"));
  r = run_make(dir, {"clean"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("cleaning in "), std::string::npos) << r.out;
  EXPECT_FALSE(dir.exists("app"));
  EXPECT_FALSE(dir.exists("lib/libgreet.a"));
}
