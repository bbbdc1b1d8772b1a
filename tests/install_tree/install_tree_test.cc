// Black-box test of the install rules: the programs, libraries, Perl modules and manual
// pages work from an installed tree, also after the tree was moved, with nothing pointing
// into the build tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/harness.h"

using testsupport::run;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::ScratchDir;

namespace {

// A run with an environment that knows nothing of the build tree.
RunResult run_installed(const std::string& program, std::vector<std::string> args,
                        std::map<std::string, std::string> env = {}) {
  RunOptions o;
  o.args = std::move(args);
  o.clean_env = true;
  o.env_set = std::move(env);
  o.env_set["PATH"] = "/usr/bin:/bin";
  o.env_set["HOME"] = "/nonexistent";
  return run(program, o);
}

TEST(InstallTree, InstalledProgramsModulesAndPagesWorkAfterTheTreeMoved) {
  ScratchDir dir;
  RunOptions o;
  o.args = {"--install", TOOLSET_BUILD_DIR, "--prefix", "/opt/toolset"};
  o.env_set["DESTDIR"] = dir / "stage";
  o.timeout_seconds = 300;
  RunResult installed = run(TOOLSET_CMAKE_COMMAND, o);
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;

  // Moved as a whole: the programs find their libraries relative to themselves.
  std::filesystem::rename(dir / "stage/opt/toolset", dir / "moved");
  const std::string prefix = dir / "moved";

  RunResult make = run_installed(prefix + "/bin/make", {"-v"});
  EXPECT_EQ(make.status, 0) << make.err;
  EXPECT_EQ(make.out.rfind("XIL Make version", 0), 0u) << make.out;

  EXPECT_EQ(run_installed(prefix + "/bin/test", {"-n", "x"}).status, 0);
  EXPECT_EQ(run_installed(prefix + "/bin/[", {"a", "=", "b", "]"}).status, 1);

  // A program built against the installed headers and pkg-config files runs.
  for (const char* library : {"txtcore", "walkcore"}) {
    std::string pc = prefix + "/lib/pkgconfig/" + library + ".pc";
    RunResult flags = run_installed("/usr/bin/pkg-config", {"--cflags", "--libs", pc});
    ASSERT_EQ(flags.status, 0) << flags.err;
    std::string source = dir / (std::string(library) + ".c");
    std::string program = dir / library;
    std::string text = std::string("#include <") + library + "/" + library +
                       ".h>\n#include <stdio.h>\n"
                       "int main(void) { char b[8]; stpcpy(b, \"ok\"); puts(b); return 0; }\n";
    dir.write(std::string(library) + ".c", text);
    RunResult built = run_installed(
        "/bin/sh", {"-c", "cc -o '" + program + "' '" + source + "' " + flags.out});
    ASSERT_EQ(built.status, 0) << built.err;
    RunResult ran = run_installed(program, {});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "ok\n");
  }
  EXPECT_TRUE(std::filesystem::is_symlink(prefix + "/lib/libtxtcore.so"));

  // The pages are found by name below the installed tree's share/man.
  auto manual = [&](const std::string& name) {
    return run_installed("/usr/bin/man", {name},
                         {{"MANPATH", prefix + "/share/man"}, {"MANPAGER", "cat"}, {"MANWIDTH", "80"}});
  };
  RunResult page = run_installed("/usr/bin/man", {"-l", prefix + "/share/man/man1/make.1"},
                                 {{"MANPAGER", "cat"}, {"MANWIDTH", "80"}});
  EXPECT_EQ(page.status, 0) << page.err;
  EXPECT_NE(page.out.find("NAME"), std::string::npos) << page.out;
  page = manual("txtcore");
  EXPECT_EQ(page.status, 0) << page.err;
  EXPECT_NE(page.out.find("pkg-config --cflags --libs txtcore"), std::string::npos) << page.out;
  page = manual("[");  // a program's other name leads to its page
  EXPECT_EQ(page.status, 0) << page.err;
  EXPECT_NE(page.out.find("test, [ - evaluate"), std::string::npos) << page.out;

  const std::string perl_dir = prefix + "/" + TOOLSET_PERL_INSTALL_ARCH;
  if (!std::filesystem::exists(perl_dir + "/OS2/ExtAttr.pm")) {
    GTEST_SKIP() << "OS2::ExtAttr is not part of this build";
  }
  std::map<std::string, std::string> perl_env = {{"PERL5LIB", perl_dir}};
  // An instrumented build's modules need the sanitizer runtime first in the system perl.
  if (*TOOLSET_PERL_TEST_PRELOAD != '\0') {
    perl_env["LD_PRELOAD"] = TOOLSET_PERL_TEST_PRELOAD;
    perl_env["ASAN_OPTIONS"] = "detect_leaks=0";
  }
  RunResult perl = run_installed(
      "/usr/bin/perl",
      {"-e",
       "use OS2::ExtAttr; my $ead = OS2::ExtAttr::_create(); "
       "OS2::ExtAttr::add($ead, 'NOTE', qq(a\\0b), 128); "
       "print OS2::ExtAttr::_count($ead), ' ', length(OS2::ExtAttr::value($ead, "
       "OS2::ExtAttr::_find($ead, 'NOTE'))), qq(\\n); OS2::ExtAttr::_destroy($ead);"},
      perl_env);
  EXPECT_EQ(perl.status, 0) << perl.err;
  EXPECT_EQ(perl.out, "1 3\n");

  // The modules' documentation, through perldoc and as a manual page of its own.
  RunResult doc = run_installed("/usr/bin/perldoc", {"-T", "OS2::PrfDB"}, perl_env);
  EXPECT_EQ(doc.status, 0) << doc.err;
  EXPECT_NE(doc.out.find("OS2::Prf::Get(hini, app, key)"), std::string::npos) << doc.out;
  page = manual("OS2::REXX");
  EXPECT_EQ(page.status, 0) << page.err;
  EXPECT_NE(page.out.find("REXX_eval(cmd)"), std::string::npos) << page.out;
}

}  // namespace
