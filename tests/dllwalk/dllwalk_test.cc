// Black-box tests of dllwalk: LX trees built by the tests, the starting-file search,
// every refusal of a bad file, the cycle bound, and ELF programs with their loader
// search lists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/dllwalk/lx_fixture.h"
#include "tests/support/harness.h"

using lxfixture::lx_module;
using lxfixture::lx_options;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::ScratchDir;

namespace {

const std::string dllwalk = testsupport::program_path("dllwalk");

RunResult walk(const ScratchDir& dir, std::vector<std::string> args,
               std::map<std::string, std::string> env = {}) {
  RunOptions o;
  o.args = std::move(args);
  o.cwd = dir.path();
  o.env_set = {{"PATH", dir / "bin"}, {"LIBPATH", dir / "lib"}};
  for (auto& [k, v] : env) o.env_set[k] = v;
  o.env_unset = {"LD_LIBRARY_PATH"};
  return run(dllwalk, o);
}

bool has_line(const std::string& text, const std::string& line) {
  std::vector<std::string> all = testsupport::lines(text);
  return std::find(all.begin(), all.end(), line) != all.end();
}

TEST(DllwalkLx, ListsTheTreeWithIndentationMissingModulesAndRepeats) {
  ScratchDir d;
  d.mkdir("bin");
  d.mkdir("lib");
  d.write("bin/app.exe", lx_module({"alpha", "Beta", "MISSING", "Empty"}));
  // Letter case of the module names and of the file names does not matter.
  d.write("lib/ALPHA.DLL", lx_module({"shared"}));
  d.write("lib/beta.dll", lx_module({"SHARED"}, {.stub = false}));
  d.write("lib/Shared.Dll", lx_module({}));
  d.write("lib/EMPTY.DLL", lx_module({}, {.stub = false}));
  RunResult r = walk(d, {"app"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, d / "bin/app.exe\n" + "  " + d / "lib/ALPHA.DLL\n" + "    " +
                       d / "lib/Shared.Dll\n" + "  " + d / "lib/beta.dll\n" + "    " +
                       d / "lib/Shared.Dll\n" + "MISSING not found.\n" + "  " +
                       d / "lib/EMPTY.DLL\n");
}

TEST(DllwalkLx, ListingThatCannotBeWrittenFails) {
  ScratchDir d;
  d.mkdir("bin");
  d.write("bin/app.exe", lx_module({}));
  RunOptions o;
  o.args = {"-c", "exec \"$0\" app > /dev/full", dllwalk};
  o.cwd = d.path();
  o.env_set = {{"PATH", d / "bin"}, {"LIBPATH", d / "lib"}};
  RunResult r = run("/bin/sh", o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "dllwalk: write error: No space left on device\n");
}

TEST(DllwalkLx, FirstLibpathDirectoryWinsAndNamesWithExtensionsAreKept) {
  ScratchDir d;
  d.mkdir("lib");
  d.mkdir("lib2");
  d.write("top.dll", lx_module({"ONE", "two.sys"}));
  d.write("lib/one.dll", lx_module({}));
  d.write("lib2/one.dll", lx_module({}));
  d.write("lib2/TWO.SYS", lx_module({}));
  RunResult r = walk(d, {"./top.dll"}, {{"LIBPATH", d / "lib:" + d / "lib2"}});
  EXPECT_EQ(r.out, d / "top.dll\n  " + d / "lib/one.dll\n  " + d / "lib2/TWO.SYS\n");
}

TEST(DllwalkLx, ModulesThatImportEachOtherEnd) {
  ScratchDir d;
  d.mkdir("lib");
  d.write("lib/A.DLL", lx_module({"B", "A"}));
  d.write("lib/B.DLL", lx_module({"A"}));
  RunResult r = walk(d, {"lib/A.DLL"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, d / "lib/A.DLL\n" + "  " + d / "lib/B.DLL\n" + "    " + d / "lib/A.DLL\n" +
                       "  " + d / "lib/A.DLL\n");
}

TEST(DllwalkLx, StartingFileSearch) {
  struct Case {
    std::vector<std::string> args;
    bool path_set;
    int status;
    std::string out_start, err;
  };
  ScratchDir d;
  d.mkdir("bin");
  d.mkdir("lib");
  d.write("bin/tool.exe", lx_module({}));
  d.write("bin/both", lx_module({}));
  d.write("bin/both.exe", lx_module({}));
  d.write("here", lx_module({}));
  d.write("bin/here", lx_module({}));
  const Case cases[] = {
      {{"tool"}, true, 0, d / "bin/tool.exe\n", ""},  // retried with ".exe" along PATH
      {{"both"}, true, 0, d / "bin/both\n", ""},      // the bare name first
      {{"here"}, true, 0, d / "here\n", ""},          // the current directory first
      {{"nothing"}, true, 2, "", "The file is not found.\n"},
      {{"tool.exe.exe"}, true, 2, "", "The file is not found.\n"},
      {{"tool"}, false, 203, "", "PATH is not set.\n"},
      {{}, true, 1, "", ""},
      {{"tool", "here"}, true, 1, "", ""},
  };
  for (const Case& c : cases) {
    RunOptions o;
    o.args = c.args;
    o.cwd = d.path();
    if (c.path_set)
      o.env_set["PATH"] = d / "bin";
    else
      o.env_unset.push_back("PATH");
    RunResult r = run(dllwalk, o);
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_EQ(r.out, c.out_start) << label;
    EXPECT_EQ(r.err, c.err) << label;
  }
}

TEST(DllwalkLx, BadFilesGiveTheirMessageAndTheWalkGoesOn) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string err;
    bool line_ended;  // the file's line ends on standard output
    std::string below;
  };
  std::string mz_to_pe = lx_module({});
  mz_to_pe.replace(0x40, 2, "PE");
  std::string mz_past_end = lx_module({});
  lxfixture::put32(mz_past_end, 0x3c, 0x7fffffff);
  std::string names_past_end = lx_module({"OK"}, {.count = 3});
  std::string cut_name = lx_module({"OK", "LONGNAME"});
  cut_name.resize(cut_name.size() - 3);
  const std::string invalid = "\nInvalid file format.\n";
  const std::string dos = "\nDOS executable files are not supported.\n";
  const Case cases[] = {
      {"ne", "NE" + std::string(100, '\0'), dos, false, ""},
      {"pe", mz_to_pe, dos, false, ""},
      {"le", lx_module({}, {.signature = "LE"}), dos, false, ""},
      {"garbage", "hello, world\n", invalid, false, ""},
      {"mzgarbage", lx_module({}, {.signature = "QQ"}), invalid, false, ""},
      {"empty", "", invalid, false, ""},
      {"one", "M", invalid, false, ""},
      {"stubonly", "MZ" + std::string(10, '\0'), invalid, false, ""},
      {"hdrpastend", mz_past_end, invalid, false, ""},
      {"shortheader", lx_module({}).substr(0, 0x40 + 0x72), invalid, false, ""},
      {"bigendian", lx_module({}, {.byte_order = 0x0101}), "\nBig endian format not supported.\n",
       false, ""},
      {"wordorder", lx_module({}, {.byte_order = 0x0100}), "\nBig endian format not supported.\n",
       false, ""},
      {"tablepastend", lx_module({"X"}, {.table_offset = 0x7ffffff0}), invalid, true, ""},
      {"countpastend", names_past_end, invalid, true, "  OK\n"},
      {"namepastend", cut_name, invalid, true, "  OK\n"},
      {"hugecount", lx_module({}, {.count = 0xffffffff}), invalid, true, ""},
  };
  for (const Case& c : cases) {
    ScratchDir d;
    d.mkdir("lib");
    d.write("lib/OK.DLL", lx_module({}));
    d.write("lib/BAD.DLL", c.bytes);
    d.write("lib/AFTER.DLL", lx_module({}));
    d.write("top.dll", lx_module({"BAD", "AFTER"}));
    RunResult r = walk(d, {"./top.dll"});
    std::string below = c.below;
    if (below == "  OK\n") below = "    " + d / "lib/OK.DLL\n";
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.out, d / "top.dll\n  " + d / "lib/BAD.DLL" + (c.line_ended ? "\n" : "") + below +
                         "  " + d / "lib/AFTER.DLL\n")
        << c.name;
  }
}

TEST(DllwalkLx, UnreadableModuleAndLongImportName) {
  ScratchDir d;
  d.mkdir("lib");
  const std::string long_name(255, 'N');
  d.write("lib/LOCKED.DLL", lx_module({}), 0);
  d.write("top.dll", lx_module({"LOCKED", long_name}));
  RunResult r = walk(d, {"./top.dll"});
  EXPECT_EQ(r.status, 0);
  if (geteuid() != 0) {
    EXPECT_EQ(r.out, d / "top.dll\n  " + d / "lib/LOCKED.DLL  *\n");
  }
  // NAME.DLL cannot be a file name of this length: the load fails, naming the whole name.
  EXPECT_EQ(r.err, long_name + " seems corrupted (rc=206)\n");
}

// ---------------------------------------------------------------------------
// ELF programs and libraries.

const std::string fixture_dir = DLLWALK_FIXTURE_DIR;

// The lines listed under the first-level module `module`, up to its next sibling
// (libraries that a sanitizer build adds may come before and among them).
std::vector<std::string> listed_under(const std::string& out, const std::string& module) {
  std::vector<std::string> lines = testsupport::lines(out);
  auto at = std::find(lines.begin(), lines.end(), "  " + module);
  std::vector<std::string> under;
  if (at == lines.end()) return {"(" + module + " not listed)"};
  for (++at;
       at != lines.end() && !(at->size() > 2 && at->compare(0, 2, "  ") == 0 && (*at)[2] != ' ');
       ++at)
    under.push_back(*at);
  return under;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(DllwalkElf, RpathReachesTheLibrariesOfTheLibrariesItBringsIn) {
  ScratchDir d;
  RunResult r = walk(d, {fixture_dir + "/bin/dwfix_rpath"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = testsupport::lines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], fixture_dir + "/bin/dwfix_rpath");
  EXPECT_TRUE(contains(listed_under(r.out, fixture_dir + "/lib/libdwfix.so"),
                       "    " + fixture_dir + "/lib/libdwfix_inner.so"))
      << r.out;
  EXPECT_EQ(r.out.find("not found"), std::string::npos) << r.out;
}

TEST(DllwalkElf, RunpathServesOnlyTheObjectThatHoldsIt) {
  ScratchDir d;
  RunResult r = walk(d, {fixture_dir + "/bin/dwfix_runpath"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(listed_under(r.out, fixture_dir + "/lib/libdwfix.so"),
                       "libdwfix_inner.so not found."))
      << r.out;

  // LD_LIBRARY_PATH serves every object.
  r = walk(d, {fixture_dir + "/bin/dwfix_runpath"}, {{"LD_LIBRARY_PATH", fixture_dir + "/lib"}});
  std::vector<std::string> under = listed_under(r.out, fixture_dir + "/lib/libdwfix.so");
  EXPECT_TRUE(contains(under, "    " + fixture_dir + "/lib/libdwfix_inner.so")) << r.out;
  EXPECT_FALSE(contains(under, "libdwfix_inner.so not found.")) << r.out;
}

TEST(DllwalkElf, OriginIsWhereTheProgramLies) {
  ScratchDir d;
  d.mkdir("bin");
  std::filesystem::copy_file(fixture_dir + "/bin/dwfix_runpath", d / "bin/moved");
  RunResult r = walk(d, {"moved"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(has_line(r.out, "libdwfix.so not found.")) << r.out;
  d.mkdir("lib");
  std::filesystem::copy_file(fixture_dir + "/lib/libdwfix.so", d / "lib/libdwfix.so");
  r = walk(d, {"moved"});
  EXPECT_TRUE(has_line(r.out, "  " + d / "lib/libdwfix.so")) << r.out;

  // Started through a link, a program's $ORIGIN is still where the program lies; the
  // link is the name listed.
  ScratchDir e;
  e.mkdir("bin");
  std::filesystem::create_symlink(fixture_dir + "/bin/dwfix_runpath", e / "bin/link");
  r = walk(e, {"link"});
  EXPECT_EQ(testsupport::lines(r.out).at(0), e / "bin/link");
  EXPECT_TRUE(has_line(r.out, "  " + fixture_dir + "/lib/libdwfix.so")) << r.out;
}

TEST(DllwalkElf, ListsTheLibraryTreeOfLs) {
  if (access("/bin/ls", R_OK) != 0) GTEST_SKIP() << "no /bin/ls on this machine";
  ScratchDir d;
  RunOptions o;
  o.args = {"/bin/ls"};
  o.env_unset = {"LD_LIBRARY_PATH"};
  RunResult r = run(dllwalk, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines = testsupport::lines(r.out);
  ASSERT_GE(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0], "/bin/ls");
  bool libc = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    ASSERT_EQ(l.rfind("  ", 0), 0u) << l;
    std::string path = l.substr(l.find_first_not_of(' '));
    EXPECT_EQ(access(path.c_str(), R_OK), 0) << l;
    if (l == "  " + path && path.size() > 10 && path.substr(path.size() - 10) == "/libc.so.6")
      libc = true;
  }
  EXPECT_TRUE(libc) << r.out;
}

}  // namespace
