// Black-box tests of sortedcols.
#include <stdint.h>
#include <stdio.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/harness.h"

using testsupport::run;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::ScratchDir;

namespace {

RunResult sortedcols(const ScratchDir& d, std::vector<std::string> args,
                     std::optional<std::string> input = std::nullopt,
                     std::map<std::string, std::string> env = {}) {
  RunOptions o;
  o.args = std::move(args);
  o.env_set = std::move(env);
  o.argv0 = "sortedcols";
  o.cwd = d.path();
  o.stdin_data = std::move(input);
  return run(testsupport::program_path("sortedcols"), o);
}

TEST(Sortedcols, ThreeColumnsAndSuppression) {
  ScratchDir d;
  d.write("l", "a\nb\nd\n");
  d.write("r", "b\nc\nd\n");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"l", "r"}, "a\n\t\tb\n\tc\n\t\td\n"},
      {{"-12", "l", "r"}, "b\nd\n"},
      {{"-3", "l", "r"}, "a\n\tc\n"},
      {{"-1", "l", "r"}, "\tb\nc\n\td\n"},
      {{"-2", "-3", "l", "r"}, "a\n"},
      {{"-123", "l", "r"}, ""},
      {{"l", "-", "--"}, "a\n\t\tb\n\tc\n\t\td\n"},
  };
  for (const Case& c : cases) {
    RunResult r = sortedcols(d, c.args, "b\nc\nd\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, "");
  }
}

TEST(Sortedcols, OrderAndLineEnds) {
  ScratchDir d;
  d.write("l", "ab\nabc\n\xc3\xa9\n");
  d.write("r", "abc\nabd\nz");
  RunResult r = sortedcols(d, {"l", "r"});
  EXPECT_EQ(r.out, "ab\n\t\tabc\n\tabd\n\tz\n\xc3\xa9\n");
  d.write("empty", "");
  r = sortedcols(d, {"empty", "r"});
  EXPECT_EQ(r.out, "\tabc\n\tabd\n\tz\n");
  // Text mode: a CR before the newline is not part of the line.
  d.write("crlf", "abc\r\nabd\r\n");
  r = sortedcols(d, {"crlf", "r"});
  EXPECT_EQ(r.out, "\t\tabc\n\t\tabd\n\tz\n");
  r = sortedcols(d, {"-", "r"}, "abc\n");
  EXPECT_EQ(r.out, "\t\tabc\n\tabd\n\tz\n");
}

TEST(Sortedcols, LargeInputs) {
  // Many lines of varied lengths (some far longer than the read buffers), so lines
  // run past buffer refills; the listing is checked against a plain merge.
  auto make = [](int step) {
    std::vector<std::string> lines;
    for (int i = 0; i < 60000; i += step) {
      char key[16];
      snprintf(key, sizeof key, "k%07d", i);
      const int pad = i % 997 == 0 ? 140000 : (i * 7) % 150;
      // Some lines hold a NUL after their key.
      const std::string nul = i % 5 == 0 ? std::string(1, '\0') : std::string();
      lines.push_back(std::string(key) + nul +
                      std::string(static_cast<size_t>(pad), 'a' + i % 26));
    }
    return lines;
  };
  const std::vector<std::string> left = make(2), right = make(3);
  std::string left_text, right_text, want;
  for (const std::string& l : left) left_text += l + "\n";
  for (const std::string& r : right) right_text += r + "\n";
  size_t i = 0, j = 0;
  while (i < left.size() || j < right.size()) {
    const int order = i == left.size() ? 1 : j == right.size() ? -1 : left[i].compare(right[j]);
    if (order == 0) {
      want += "\t\t" + right[j++] + "\n";
      ++i;
    } else if (order > 0) {
      want += "\t" + right[j++] + "\n";
    } else {
      want += left[i++] + "\n";
    }
  }
  ScratchDir d;
  d.write("l", left_text);
  d.write("r", right_text);
  RunResult r = sortedcols(d, {"l", "r"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out == want) << "listing of " << r.out.size() << " bytes differs";
  // The same through a pipe.
  r = sortedcols(d, {"-", "r"}, left_text);
  EXPECT_TRUE(r.out == want) << "listing of " << r.out.size() << " bytes differs";
}

TEST(Sortedcols, LinesManyBlocksLong) {
  // Lines of several MiB, after a short one and before another: read ahead from a
  // file, and through a pipe, each is listed whole.
  const std::string big(5 << 20, 'b');
  const std::string left = "a\n" + big + "\n" + big + "y\nc\n";
  const std::string right = "a\n" + big + "\n" + big + "z\nd";
  const std::string want =
      "\t\ta\n\t\t" + big + "\n" + big + "y\n\t" + big + "z\nc\n\td\n";
  ScratchDir d;
  d.write("l", left);
  d.write("r", right);
  RunResult r = sortedcols(d, {"l", "r"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out == want) << "listing of " << r.out.size() << " bytes differs";
  r = sortedcols(d, {"l", "-"}, right);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out == want) << "listing of " << r.out.size() << " bytes differs";
}

TEST(Sortedcols, LineEndsAtReadBoundaries) {
  // A CR LF whose CR is the last byte of a 128 KiB read (or of a piece of a mapped
  // file searched ahead) and whose LF is the first of the next, and a last line
  // without a newline: the same lines as in a file with plain newlines. The files
  // are large enough to be mapped; through the pipe the same bytes are read.
  std::vector<std::string> lines = {std::string(5062, 'a')};
  for (int i = 0; i < 80000; ++i) {
    char key[16];
    snprintf(key, sizeof key, "k%06d", i);
    lines.push_back(key);
  }
  lines.push_back("zz");
  std::string crlf, lf, want;
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool last = i + 1 == lines.size();
    crlf += lines[i] + (last ? "" : "\r\n");
    lf += lines[i] + (last ? "" : "\n");
    want += "\t\t" + lines[i] + "\n";
  }
  ASSERT_EQ(crlf.substr(131071, 2), "\r\n");
  ScratchDir d;
  d.write("crlf", crlf);
  d.write("lf", lf);
  RunResult r = sortedcols(d, {"crlf", "lf"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out == want) << "listing of " << r.out.size() << " bytes differs";
  r = sortedcols(d, {"lf", "-"}, crlf);
  EXPECT_TRUE(r.out == want) << "listing of " << r.out.size() << " bytes differs";
}

TEST(Sortedcols, BothInputsFromStandardInput) {
  // The two inputs take turns at the one stream, as the merge asks for lines.
  ScratchDir d;
  RunResult r = sortedcols(d, {"-", "-"}, "a\nb\nc\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "a\n\tb\nc\n");
  EXPECT_EQ(r.err, "");
}

TEST(Sortedcols, UsageHelpAndVersion) {
  ScratchDir d;
  d.write("a", "");
  const std::string try_line = "Try `sortedcols --help' for more information.\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"a"}, {"a", "a", "a"}, {}, {"-4", "a", "a"}}) {
    RunResult r = sortedcols(d, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(try_line), std::string::npos) << r.err;
  }
  RunResult r = sortedcols(d, {"--help", "--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "sortedcols - XIL text utilities 1.19\n");
  r = sortedcols(d, {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "\nsortedcols - XIL text utilities 1.19\n\n"
            "Usage: sortedcols [OPTION]... LEFT_FILE RIGHT_FILE\n"
            "Compare sorted files LEFT_FILE and RIGHT_FILE line by line.\n\n"
            "  -1              suppress lines unique to left file\n"
            "  -2              suppress lines unique to right file\n"
            "  -3              suppress lines unique to both files\n"
            "      --help      display this help and exit\n"
            "      --version   output version information and exit\n");
}

TEST(Sortedcols, FileErrors) {
  ScratchDir d;
  d.write("a", "x\n");
  d.mkdir("dir");
  RunResult r = sortedcols(d, {"a", "missing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "sortedcols: missing: No such file or directory\n");
  // A directory opens but cannot be read: the listing is made, then the error shown.
  r = sortedcols(d, {"a", "dir"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "x\n");
  EXPECT_EQ(r.err, "sortedcols: dir: Is a directory\n");
  // A full output device.
  RunOptions o;
  o.args = {"-c", testsupport::program_path("sortedcols") + " a a > /dev/full"};
  o.cwd = d.path();
  r = run("/bin/sh", o);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("write error: No space left on device"), std::string::npos) << r.err;
}

// A compiled message catalogue (the C library's .mo format) holding `messages`:
// a header, the tables of lengths and offsets of the originals and translations,
// then the NUL-terminated strings.
std::string message_catalogue(const std::map<std::string, std::string>& messages) {
  auto word = [](std::string& to, uint32_t v) {
    for (int i = 0; i < 4; ++i) to += static_cast<char>(v >> (8 * i));
  };
  const uint32_t n = static_cast<uint32_t>(messages.size());
  std::string header, id_table, text_table, ids, texts;
  for (uint32_t v : {0x950412deu, 0u, n, 28u, 28 + 8 * n, 0u, 0u}) word(header, v);
  for (const auto& entry : messages) ids += entry.first + '\0';
  uint32_t id_at = 28 + 16 * n, text_at = id_at + static_cast<uint32_t>(ids.size());
  for (const auto& [id, text] : messages) {
    word(id_table, static_cast<uint32_t>(id.size()));
    word(id_table, id_at);
    id_at += static_cast<uint32_t>(id.size()) + 1;
    word(text_table, static_cast<uint32_t>(text.size()));
    word(text_table, text_at);
    text_at += static_cast<uint32_t>(text.size()) + 1;
    texts += text + '\0';
  }
  return header + id_table + text_table + ids + texts;
}

TEST(Sortedcols, MessagesComeFromTheCatalogue) {
  ScratchDir d;
  d.write("a", "x\n");
  d.write("locale/xx/LC_MESSAGES/lineset.mo",
          message_catalogue({{"Try `%s --help' for more information.\n", "Essayez `%s --help'.\n"},
                             {"Usage: %s [OPTION]... LEFT_FILE RIGHT_FILE\n", "Emploi : %s G D\n"},
                             {"write error", "erreur d'ecriture"},
                             {"%s", "(%s)"},
                             {"\n%s - %s\n\n", "banner"}}));
  const std::map<std::string, std::string> env = {
      {"LOCALEDIR", d / "locale"}, {"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "xx"}};
  RunResult r = sortedcols(d, {"a"}, std::nullopt, env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Essayez `sortedcols --help'.\n");
  r = sortedcols(d, {"--help"}, std::nullopt, env);
  const std::string help_start =
      "\nsortedcols - XIL text utilities 1.19\n\nEmploi : sortedcols G D\nCompare";
  EXPECT_EQ(r.out.substr(0, help_start.size()), help_start);
  // File names are shown as they are.
  r = sortedcols(d, {"a", "missing"}, std::nullopt, env);
  EXPECT_EQ(r.err, "sortedcols: missing: No such file or directory\n");
  RunOptions o;
  o.args = {"-c", testsupport::program_path("sortedcols") + " a a > /dev/full"};
  o.cwd = d.path();
  o.env_set = env;
  r = run("/bin/sh", o);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("sortedcols: erreur d'ecriture: "), std::string::npos) << r.err;
  // Without a catalogue for the language the texts are the program's own.
  r = sortedcols(d, {"a"}, std::nullopt,
                 {{"LOCALEDIR", d / "nowhere"}, {"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "xx"}});
  EXPECT_EQ(r.err, "Try `sortedcols --help' for more information.\n");
}

}  // namespace
