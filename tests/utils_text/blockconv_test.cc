// Black-box tests of blockconv: operands, conversions, statistics and failures.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/harness.h"

using testsupport::run;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::ScratchDir;

namespace {

RunResult blockconv(std::vector<std::string> args, std::optional<std::string> input = "",
                    const std::string& cwd = "", std::map<std::string, std::string> env = {}) {
  RunOptions o;
  o.args = std::move(args);
  o.argv0 = "blockconv";
  o.cwd = cwd;
  o.stdin_data = std::move(input);
  o.env_set = std::move(env);
  return run(testsupport::program_path("blockconv"), o);
}

std::string stats(const std::string& in, const std::string& out) {
  return "\r" + in + " records in\n" + out + " records out\n";
}

const char usage_tail[] =
    "\nXIL blockconv, diskset version 3.12\n\nTry `blockconv --help' for more information.\n";

TEST(Blockconv, CopiesFilesInBlocks) {
  ScratchDir d;
  std::string data;
  for (int i = 0; i < 1000; ++i) data += static_cast<char>(i * 7);
  d.write("a", data);
  RunResult r = blockconv({"if=a", "of=b"}, "", d.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, stats("1+1", "1+1"));
  EXPECT_EQ(d.read("b"), data);

  d.write("c", std::string(2500, 'z'));
  r = blockconv({"if=c", "of=d", "bs=1000"}, "", d.path());
  EXPECT_EQ(r.err, stats("2+1", "2+1"));
  r = blockconv({"if=c", "of=e", "ibs=1000", "obs=1000"}, "", d.path());
  EXPECT_EQ(r.err, stats("2+1", "2+1"));
  EXPECT_EQ(d.read("e"), std::string(2500, 'z'));
  r = blockconv({"if=c", "of=f", "ibs=1000", "obs=300"}, "", d.path());
  EXPECT_EQ(r.err, stats("2+1", "8+1"));
  EXPECT_EQ(d.read("f"), std::string(2500, 'z'));
}

TEST(Blockconv, CountSkipAndSeek) {
  ScratchDir d;
  d.write("in", "0123456789");
  d.write("out", "old contents");
  RunResult r = blockconv({"if=in", "of=out", "count=0"}, "", d.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, stats("0+0", "0+0"));
  EXPECT_EQ(d.read("out"), "");

  r = blockconv({"if=in", "of=out", "bs=2", "skip=1", "count=2"}, "", d.path());
  EXPECT_EQ(r.err, stats("2+0", "2+0"));
  EXPECT_EQ(d.read("out"), "2345");

  d.write("out", "abcdefghij");
  r = blockconv({"of=out", "bs=3", "seek=1"}, std::string("XYZ"), d.path());
  EXPECT_EQ(d.read("out"), "abcXYZ");
  d.write("out", "abcdefghij");
  r = blockconv({"of=out", "bs=3", "seek=1", "conv=notrunc"}, std::string("XY"), d.path());
  EXPECT_EQ(d.read("out"), "abcXYfghij");

  // Skipping on a pipe reads the blocks.
  r = blockconv({"bs=2", "skip=2"}, std::string("abcdefg"));
  EXPECT_EQ(r.out, "efg");
  EXPECT_EQ(r.err, stats("1+1", "1+1"));
}

TEST(Blockconv, Conversions) {
  struct Case {
    std::vector<std::string> args;
    std::string input, output, err;
  };
  const Case cases[] = {
      {{"conv=ucase"}, "abc", "ABC", stats("0+1", "0+1")},
      {{"conv=lcase"}, "AbC1", "abc1", stats("0+1", "0+1")},
      // Long enough for the translation's wide steps, with a tail after them and the
      // letters' neighbours ("@[`{") left alone.
      {{"conv=ucase"}, "@az[`{ The quick brown fox jumps over the lazy dog 0123456789 tail",
       "@AZ[`{ THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 TAIL", stats("0+1", "0+1")},
      {{"conv=lcase"}, "@AZ[`{ THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 TAIL",
       "@az[`{ the quick brown fox jumps over the lazy dog 0123456789 tail", stats("0+1", "0+1")},
      {{"conv=ebcdic"}, "A\n", "\xC1\x25", stats("0+1", "0+1")},
      {{"conv=ascii"}, "\xC1\x25", "A\n", stats("0+1", "0+1")},
      {{"conv=ibm"}, "!|", "\x5A\x4F", stats("0+1", "0+1")},
      {{"conv=ebcdic"}, "!|", "\x4F\x6A", stats("0+1", "0+1")},
      {{"conv=ascii,ucase"}, "\x81", "A", stats("0+1", "0+1")},
      {{"cbs=4", "conv=block"}, "ab\ncdefg\n", "ab  cdef", stats("0+1", "0+1") + "1 truncated record\n"},
      {{"cbs=2", "conv=block"}, "abc\ndef\ng", "abdeg ", stats("0+1", "0+1") + "2 truncated records\n"},
      {{"cbs=4", "conv=unblock"}, "ab  cdef", "ab\ncdef\n", stats("0+1", "0+1")},
      {{"cbs=4", "conv=unblock"}, "a   b", "a\nb", stats("0+1", "0+1")},
      {{"cbs=4", "conv=ebcdic,block"}, "ab\n", "\x81\x82\x40\x40", stats("0+1", "0+1")},
      {{"conv=block"}, "ab\ncd\n", "ab\ncd\n", stats("0+1", "0+1")},
      {{"conv=swab"}, "abcde", "badce", stats("0+1", "0+1")},
      {{"ibs=3", "conv=swab"}, "abcdefg", "badcfeg", stats("2+1", "0+1")},
      {{"conv=sync", "ibs=10"}, "abc", std::string("abc\0\0\0\0\0\0\0", 10), stats("0+1", "0+1")},
      {{"bs=2x"}, "abc", "", stats("0+0", "0+0")},
      {{"bs="}, "abc", "", stats("0+0", "0+0")},
      {{"conv=sync,block", "cbs=2"}, "a\n", std::string("a \0\0", 4),
       stats("0+1", "0+1") + "1 truncated record\n"},
  };
  for (const Case& c : cases) {
    RunResult r = blockconv(c.args, c.input);
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_EQ(r.out, c.output) << c.args[0] << " " << c.input;
    EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.input;
  }
}

TEST(Blockconv, UsageAndFatalErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"foo=bar"}, "blockconv: invalid number `bar'\n"},
      {{"foo=5"}, std::string("blockconv: unrecognized option `foo=5'\n") + usage_tail},
      {{"nonsense"}, std::string("blockconv: unrecognized option `nonsense'\n") + usage_tail},
      {{"conv=ascii,"}, std::string("blockconv: : invalid conversion\n") + usage_tail},
      {{"--bogus"}, std::string("blockconv: unrecognized option `--bogus'\n") + usage_tail},
      {{"-x"}, std::string("blockconv: invalid option -- x\n") + usage_tail},
      {{"bs=5q"}, "blockconv: invalid number `5q'\n"},
      // Values that do not fit a positive 32-bit number, never wrapped round.
      {{"bs=0x2147483648"}, "blockconv: invalid number `0x2147483648'\n"},
      {{"bs=4294967297"}, "blockconv: invalid number `4294967297'\n"},
      {{"conv=ascii,ebcdic"},
       "blockconv: only one conv in {ascii,ebcdic,ibm}, {lcase,ucase}, {block,unblock}, "
       "{unblock,sync}\n"},
      {{"cbs=1", "conv=lcase,ucase"},
       "blockconv: only one conv in {ascii,ebcdic,ibm}, {lcase,ucase}, {block,unblock}, "
       "{unblock,sync}\n"},
      {{"cbs=1", "conv=unblock,sync"},
       "blockconv: only one conv in {ascii,ebcdic,ibm}, {lcase,ucase}, {block,unblock}, "
       "{unblock,sync}\n"},
      {{"if=/nonexistent/x"}, "blockconv: /nonexistent/x: No such file or directory\n"},
      {{"of=/nonexistent/x"}, "blockconv: /nonexistent/x: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    RunResult r = blockconv(c.args, "data");
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
  }
}

TEST(Blockconv, HelpAndVersion) {
  RunResult r = blockconv({"--version", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "XIL diskset 3.12\n");
  r = blockconv({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "\nXIL blockconv, diskset version 3.12\n\n");
  EXPECT_EQ(r.out.substr(0, 37), "Usage: blockconv [OPTION]...\n\n  bs=BY");
  EXPECT_NE(r.out.find("  sync      pad every input block with NULs to ibs-size\n"), std::string::npos);
  // Without if= on a terminal the help is shown.
  RunOptions o;
  o.argv0 = "blockconv";
  r = testsupport::run_in_pty(testsupport::program_path("blockconv"), o);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Usage: blockconv [OPTION]..."), std::string::npos);
}

TEST(Blockconv, ReadErrorsStopOrContinue) {
  ScratchDir d;
  d.mkdir("dir");
  // Reading a directory fails: without noerror the copy stops with status 2.
  RunResult r = blockconv({"if=dir"}, "", d.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "blockconv: dir: Is a directory\n" + stats("0+0", "0+0"));
  // An error that no read can get past ends the copy under noerror too, rather than
  // failing forever.
  r = blockconv({"if=dir", "conv=noerror"}, "", d.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.err, "blockconv: dir: Is a directory\n" + stats("0+0", "0+0"));
}

TEST(Blockconv, WriteErrorsAreReported) {
  // /dev/full takes nothing: the failure is reported with status 1.
  RunResult r = blockconv({"of=/dev/full"}, std::string("abc"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "blockconv: /dev/full: No space left on device\n" + stats("0+1", "0+0"));
  r = blockconv({"of=/dev/full", "bs=2"}, std::string("abc"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "blockconv: /dev/full: No space left on device\n" + stats("1+0", "0+0"));
}

TEST(Blockconv, SignalsEndWithStatistics) {
  ScratchDir d;
  RunOptions o;
  o.cwd = d.path();
  // The interrupt arrives once the first block has come out and blockconv waits for
  // more input (the writer keeps the input open).
  o.args = {"-c",
            "mkfifo in out\n"
            "( printf abc >&3; head -c 3 <out >got; kill -INT $$ ) 3>in &\n"
            "exec \"$1\" if=in of=out bs=3\n",
            "sh", testsupport::program_path("blockconv")};
  RunResult r = run("/bin/sh", o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.substr(0, 16), "\r1+0 records in\n") << r.err;
  EXPECT_NE(r.err.find(" records out\n"), std::string::npos) << r.err;
  EXPECT_EQ(d.read("got"), "abc");

  // A reader that goes away: the broken pipe ends the copy with statistics, not
  // with a write error.
  d.write("big", std::string(1 << 20, 'x'));
  o.args = {"-c", "{ \"$1\" if=big 2>err; echo $? >status; } | head -c 1 >/dev/null", "sh",
            testsupport::program_path("blockconv")};
  r = run("/bin/sh", o);
  EXPECT_EQ(d.read("status"), "1\n");
  const std::string err = d.read("err");
  EXPECT_EQ(err.substr(0, 1), "\r") << err;
  EXPECT_NE(err.find(" records in\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("Broken pipe"), std::string::npos) << err;
}

TEST(Blockconv, FloppyDrivesUseTheirSetting) {
  ScratchDir d;
  d.write("floppy.img", "");
  d.write("data", "disk contents");
  RunResult r = blockconv({"if=data", "of=A:"}, "", d.path(), {{"BLOCKCONV_DRIVE_A", d / "floppy.img"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(d.read("floppy.img"), "disk contents");
  r = blockconv({"if=a:", "skip=1", "bs=5"}, "", d.path(), {{"BLOCKCONV_DRIVE_A", d / "floppy.img"}});
  EXPECT_EQ(r.out, "contents");

  RunOptions o;
  o.args = {"if=B:"};
  o.argv0 = "blockconv";
  o.env_unset = {"BLOCKCONV_DRIVE_B"};
  r = run(testsupport::program_path("blockconv"), o);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("BLOCKCONV_DRIVE_B"), std::string::npos);
  EXPECT_NE(r.err.find("blockconv: B:: No such device\n"), std::string::npos);
}

}  // namespace
