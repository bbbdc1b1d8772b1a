// OS2::Process in a process with a controlling terminal: its type, its task-list
// entry and the title, which goes to the terminal and never to standard output.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/harness.h"

namespace {

testsupport::RunResult run_perl_in_pty(const std::string& code, const testsupport::ScratchDir& dir) {
  testsupport::RunOptions options;
  options.args = {"-e", code};
  options.env_set = {{"PERL5LIB", TOOLSET_PERL_DIR}, {"SCRATCH", dir.path()}};
  if (*TOOLSET_PERL_TEST_PRELOAD) {
    options.env_set["LD_PRELOAD"] = TOOLSET_PERL_TEST_PRELOAD;
    options.env_set["ASAN_OPTIONS"] = "detect_leaks=0";
  }
  return testsupport::run_in_pty(TOOLSET_PERL, options);
}

TEST(ProcessTerminal, AWindowedSessionHasItsEntryAndTitle) {
  testsupport::ScratchDir dir;
  // Standard output goes to a file before the title is set; the terminal keeps the rest.
  const std::string code = R"(
    use OS2::Process;
    my @before = OS2::Process::process_entry();
    open(my $tty, '>&', \*STDOUT) or die;
    open(STDOUT, '>', "$ENV{SCRATCH}/stdout") or die;
    my $ok = OS2::Process::set_title("Build\e]0;evil\a one");
    my @after = OS2::Process::process_entry();
    print $tty join('|', 'TYPE', OS2::Process::my_type(), scalar(@before), $before[0],
                    @before[1 .. 3], $before[4] == $$ ? 'PID' : 'pid?', $before[5] == getpgrp() ? 'SID' : 'sid?',
                    @before[6 .. 9], $ok ? 'SET' : 'NOT SET', $after[0]), "\n";
  )";
  testsupport::RunResult r = run_perl_in_pty(code, dir);
  ASSERT_EQ(r.status, 0) << r.out;
  // The session leader is perl itself, so its process group is its session.
  EXPECT_NE(r.out.find("TYPE|VIO|10|perl|0|0|0|PID|SID|1|0|1|2|SET|Build]0;evil one"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\033]0;Build]0;evil one\007"), std::string::npos) << "the title sequence, without the control characters";
  EXPECT_EQ(dir.read("stdout"), "") << "nothing of the title reaches standard output";
}

}  // namespace
