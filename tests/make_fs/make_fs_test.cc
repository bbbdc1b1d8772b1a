#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

using testsupport::program_path;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::ScratchDir;

RunResult make_in(const ScratchDir& dir, std::vector<std::string> args = {}) {
  return testsupport::run_make(dir, std::move(args));
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

bool have_ar() { return std::system("ar --version >/dev/null 2>&1") == 0; }

// One member header and its data, padded to an even length.
std::string member(const std::string& name_field, long date, const std::string& data) {
  char header[61];
  std::snprintf(header, sizeof header, "%-16s%-12ld%-6d%-6d%-8o%-10zu`\n", name_field.c_str(),
                date, 0, 0, 0644, data.size());
  std::string out(header, 60);
  out += data;
  if (out.size() % 2) out += '\n';
  return out;
}

// The date field of the first header whose name field starts with `name_field`.
long member_date(const std::string& archive, const std::string& name_field) {
  for (std::size_t pos = 8; pos + 60 <= archive.size();) {
    std::string header = archive.substr(pos, 60);
    if (header.compare(0, name_field.size(), name_field) == 0)
      return std::atol(header.substr(16, 12).c_str());
    std::size_t size = std::strtoul(header.substr(48, 10).c_str(), nullptr, 10);
    pos += 60 + size + ((60 + size) % 2);
  }
  return -1;
}

// ---- version banner and data base ----

TEST(MakeBanner, PrintedOnceAndPrefixedUnderPrint) {
  ScratchDir dir;
  RunResult r = make_in(dir, {"-v"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("XIL Make version 3.71", 0), 0u) << r.out;
  EXPECT_EQ(count(r.out, "XIL Make version"), 1u);

  r = make_in(dir, {"-p", "-v"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("# XIL Make version 3.71", 0), 0u) << r.out;
  EXPECT_EQ(count(r.out, "XIL Make version"), 1u);
  // Every banner line is a comment in the data base.
  for (const auto& line : testsupport::lines(r.out.substr(0, r.out.find("\n\n"))))
    EXPECT_EQ(line.rfind("# ", 0), 0u) << line;
}

// The sections of the listing, in their order.
void expect_sections_in_order(const std::string& out) {
  const std::vector<std::string> sections = {
      "\n# Make data base, printed on ", "\n# Variables\n\n", "\n# Directories\n\n",
      "\n# Implicit Rules", "\n# Files", "\n# VPATH Search Paths\n\n",
      "\n# Finished Make data base on "};
  std::size_t at = 0;
  for (const auto& s : sections) {
    std::size_t p = out.find(s, at);
    ASSERT_NE(p, std::string::npos) << "missing " << s << " in\n" << out;
    at = p + 1;
  }
  // The times are the 24-character calendar form.
  std::size_t p = out.find("\n# Finished Make data base on ");
  std::string rest = out.substr(p + 30);
  ASSERT_GE(rest.size(), 25u);
  EXPECT_EQ(rest[24], '\n') << rest;
}

TEST(MakeDataBase, AllSectionsInOrderAlsoAfterFailure) {
  ScratchDir dir;
  dir.write("makefile", "all: ; @exit 1\n");
  RunResult r = make_in(dir, {"-p"});
  EXPECT_NE(r.status, 0);
  expect_sections_in_order(r.out);
  EXPECT_NE(r.out.find("\n# No `vpath' search paths.\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n# No general (`VPATH' variable) search path.\n"), std::string::npos);

  dir.write("makefile", "all: ; @:\n");
  r = make_in(dir, {"-p"});
  EXPECT_EQ(r.status, 0);
  expect_sections_in_order(r.out);
}

TEST(MakeDataBase, DirectoriesSection) {
  ScratchDir dir;
  dir.write("plain", "");
  dir.write("open/a", "");
  // nodir is missing, plain is no directory, open is only checked for readability by vpath.
  dir.write("makefile", "X := $(wildcard nodir/*.c plain/*.c)\nvpath %.q open\nall: ; @:\n");
  RunResult r = make_in(dir, {"-p"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\n# nodir: could not be stat'd.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n# plain (device "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("): could not be opened.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n# open (device "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("): No files, no impossibilities so far.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" impossibilities in "), std::string::npos);
}

// ---- wildcards ----

TEST(MakeWildcards, MatchThroughTheCache) {
  ScratchDir dir;
  for (const char* n : {"b.c", "a.c", "c.h", "sub/d.c"}) dir.write(n, "");
  dir.write("makefile",
            "all: *.c\n\t@echo $^\n\t@echo $(wildcard */*.c) $(wildcard *.none)\n");
  RunResult r = make_in(dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "a.c b.c\nsub/d.c\n");
}

// "DIR/*SUFFIX" is listed straight from the cache: byte order (names alike in their
// first eight bytes too), no dot files, nothing for a missing directory, and the other
// words of the list in their places.
TEST(MakeWildcards, DirectoryPatternsInAList) {
  ScratchDir dir;
  for (const char* n : {"src/b.c", "src/a10.c", "src/a2.c", "src/.hidden.c", "src/x.h",
                        "src/longname_2.c", "src/longname_10.c", "src/longname.c", "plain.c"})
    dir.write(n, "");
  dir.write("makefile",
            "all:\n\t@echo $(wildcard src/*.c plain.c missing.c nodir/*.c src/*.h src/*.c)\n");
  RunResult r = make_in(dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "src/a10.c src/a2.c src/b.c src/longname.c src/longname_10.c src/longname_2.c "
            "plain.c src/x.h "
            "src/a10.c src/a2.c src/b.c src/longname.c src/longname_10.c src/longname_2.c\n");
}

// ---- search paths ----

TEST(MakeVpath, DirectivesFindSourcesElsewhere) {
  ScratchDir dir;
  dir.write("src/x.c", "");
  dir.write("inc/a.h", "");
  dir.write("inc2/a.h", "");
  dir.write("inc2/b.h", "");
  dir.write("makefile",
            "vpath %.c src:../missing\n"
            "vpath %.h inc\n"
            "vpath %.h inc2\n"
            "all: x.c a.h b.h\n\t@echo $^\n");
  RunResult r = make_in(dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "src/x.c inc/a.h inc2/b.h\n");

  r = make_in(dir, {"-p"});
  EXPECT_NE(r.out.find("\nvpath %.c src\nvpath %.h inc\nvpath %.h inc2\n\n# 3 `vpath' search paths.\n"),
            std::string::npos)
      << r.out;
}

TEST(MakeVpath, RemovingEntries) {
  ScratchDir dir;
  dir.write("src/x.c", "");
  dir.write("src/y.h", "");
  dir.write("makefile",
            "vpath %.c src\nvpath %.h src\nvpath %.c\nall: y.h\n\t@echo $^\n"
            "other: x.c\n\t@echo $^\n");
  RunResult r = make_in(dir);
  EXPECT_EQ(r.out, "src/y.h\n") << r.err;
  r = make_in(dir, {"other"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("No rule to make target `x.c'"), std::string::npos) << r.err;

  dir.write("makefile", "vpath %.c src\nvpath %.h src\nvpath\nall: y.h\n\t@echo $^\n");
  r = make_in(dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("No rule to make target `y.h'"), std::string::npos) << r.err;
}

TEST(MakeVpath, GeneralPathInOrderAndWithDirectories) {
  ScratchDir dir;
  dir.write("b/one.c", "");
  dir.write("c/one.c", "");
  dir.write("c/two.c", "");
  dir.write("src/sub/x.c", "");
  dir.write("makefile",
            "VPATH = a b:c src\n"
            "all: one.c two.c sub/x.c\n\t@echo $^\n");
  RunResult r = make_in(dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "b/one.c c/two.c src/sub/x.c\n");
  r = make_in(dir, {"-p"});
  EXPECT_NE(r.out.find("\n# General (`VPATH' variable) search path:\n# b:c:src\n"),
            std::string::npos)
      << r.out;
}

TEST(MakeVpath, CandidateForms) {
  ScratchDir dir;
  dir.write("c/x.c", "");
  // A colon always separates ("c:/nonexistent-src" is c and /nonexistent-src); "/" gives
  // "/name"; a candidate that only the file table knows (a target of its own rule) is found.
  dir.write("makefile",
            "vpath %.c c:/nonexistent-src\nvpath tm% /\nVPATH = gen\n"
            "all: x.c tmp w.c\n\t@echo $^\n"
            "gen/w.c: ; @echo make $@\n");
  RunResult r = make_in(dir);
  EXPECT_EQ(r.status, 2) << r.err;  // gen does not exist, so w.c is searched nowhere
  dir.write("gen/.keep", "");
  r = make_in(dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "make gen/w.c\nc/x.c /tmp gen/w.c\n");
  r = make_in(dir, {"-p"});
  EXPECT_NE(r.out.find("\nvpath %.c c\nvpath tm% /\n\n# 2 `vpath' search paths.\n"),
            std::string::npos)
      << r.out;
}

TEST(MakeVpath, VpathIsReadOnceAfterReading) {
  ScratchDir dir;
  dir.write("src/x.c", "");
  // Only the value at the end of reading counts.
  dir.write("makefile", "VPATH = nowhere\nall: x.c\n\t@echo $^\nVPATH = src\n");
  RunResult r = make_in(dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "src/x.c\n");
}

TEST(MakeVpath, FoundFileKeepsItsTimeForDecisions) {
  ScratchDir dir;
  dir.write("src/x.c", "");
  dir.write("x.o", "");
  dir.touch("src/x.c", -100);
  dir.write("makefile", "vpath %.c src\nx.o: x.c\n\t@echo remake $<\n");
  RunResult r = make_in(dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "make: `x.o' is up to date.\n");
  dir.touch("src/x.c", 100);
  r = make_in(dir);
  EXPECT_EQ(r.out, "remake src/x.c\n");
}

TEST(MakeVpath, LibrariesByDashL) {
  ScratchDir dir;
  dir.write("libdir/libfoo.a", "");
  dir.write("libbar.a", "");
  dir.write("makefile", "vpath %.a libdir\nall: -lfoo -lbar\n\t@echo $^\n");
  RunResult r = make_in(dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "libdir/libfoo.a libbar.a\n");
}

// ---- archives made by the system ar ----

const char* library_makefile =
    "ARFLAGS = rvU\n"
    "lib.a: lib.a(x.o) lib.a(y.o)\n";

TEST(MakeArchive, MembersUpdatedDatedGlobbedAndTouched) {
  if (!have_ar()) GTEST_SKIP() << "no ar";
  ScratchDir dir;
  dir.write("x.o", "x object\n");
  dir.write("y.o", "y object\n");
  dir.touch("x.o", -1000);
  dir.touch("y.o", -1000);
  dir.write("makefile", library_makefile);

  // Members are put in with the built-in "(%): %" rule.
  RunResult r = make_in(dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("ar rvU lib.a x.o\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ar rvU lib.a y.o\n"), std::string::npos) << r.out;
  ASSERT_TRUE(dir.exists("lib.a"));

  // Their dates are read back: nothing to do now.
  r = make_in(dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("ar "), std::string::npos) << r.out;

  // A newer object replaces only its member.
  dir.touch("y.o", 10);
  r = make_in(dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("lib.a x.o"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ar rvU lib.a y.o\n"), std::string::npos) << r.out;

  // Wildcards over members, in sorted order, and existence of members.
  dir.write("glob.mk", "X := $(wildcard lib.a(*.o))\nZ := $(wildcard lib.a(z.o))\n"
                       "all: lib.a(*.o)\n\t@echo '$(X)|$(Z)|' $^\n");
  r = make_in(dir, {"-f", "glob.mk"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "lib.a(x.o) lib.a(y.o)|| x.o y.o\n");

  // -t rewrites the member's date in the archive and nothing else of it.
  std::string before = dir.read("lib.a");
  long old_date = member_date(before, "x.o/");
  ASSERT_GT(old_date, 0);
  dir.touch("x.o", 100);
  r = make_in(dir, {"-t", "lib.a(x.o)"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("touch lib.a(x.o)\n", 0), 0u) << r.out;
  std::string after = dir.read("lib.a");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_GT(member_date(after, "x.o/"), old_date + 500);
  EXPECT_EQ(member_date(after, "y.o/"), member_date(before, "y.o/"));
}

TEST(MakeArchive, LongNamesAndBrokenArchives) {
  ScratchDir dir;
  std::string bsd_name = "a_bsd_style_member.o";
  dir.write("bsd.a", "!<arch>\n" + member("#1/20", 1000000000, bsd_name + "data") +
                         member("short.o/", 1000000000, "abc"));
  dir.write("bad.a", "this is no archive at all\n");
  dir.write("makefile",
            "X := $(wildcard bsd.a(*.o))\n"
            "all: ; @echo '$(X)'\n"
            "bsd.a(short.o) bad.a(x.o) nothere.a(x.o) bsd.a(gone.o): ; @echo build $@ $%\n"
            "bsd.a(" + bsd_name + "): stamp ; @echo build $%\n");
  dir.write("stamp", "");
  RunResult r = make_in(dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "bsd.a(" + bsd_name + ") bsd.a(short.o)\n");

  // A member of a broken archive looks missing, so its rule runs.
  r = make_in(dir, {"bad.a(x.o)"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "build bad.a x.o\n");

  r = make_in(dir, {"-t", "bad.a(x.o)"});
  EXPECT_NE(r.err.find("make: touch: `bad.a' is not a valid archive\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.status, 0);
  r = make_in(dir, {"-t", "nothere.a(x.o)"});
  EXPECT_NE(r.err.find("make: touch: Archive `nothere.a' does not exist\n"), std::string::npos)
      << r.err;
  r = make_in(dir, {"-t", "bsd.a(gone.o)"});
  EXPECT_NE(r.err.find("make: touch: Member `gone.o' does not exist in `bsd.a'\n"),
            std::string::npos)
      << r.err;

  // A "#1/" member is touched in place.
  r = make_in(dir, {"-t", "bsd.a(" + bsd_name + ")"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GT(member_date(dir.read("bsd.a"), "#1/20"), 1000000000);
}

TEST(MakeArchive, DoubleParenthesesAreUnsupported) {
  ScratchDir dir;
  dir.write("makefile", "all: lib((sym))\n");
  RunResult r = make_in(dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("*** attempt to use unsupported feature: `lib((sym))'.  Stop.\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
