#include "os2tools/sockgate/config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace sockgate {
namespace {

struct parsed {
  configuration cfg;
  read_outcome outcome;
};

parsed read_text(const std::string& text) {
  parsed p;
  std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  if (text.empty()) in = std::fopen("/dev/null", "rb");
  p.outcome = read_configuration(in, "cfg", p.cfg);
  std::fclose(in);
  return p;
}

std::string messages(const read_outcome& o) {
  std::string all;
  for (const std::string& m : o.messages) all += m;
  return all;
}

TEST(SockgateTokenizer, TokensAndEscapes) {
  struct {
    const char* line;
    std::string first, second;
  } cases[] = {
      {"  \tword rest", "word", "rest"},
      {"word\tnext", "word", "next"},
      {"\"two words\" x", "two words", "x"},
      {"\"a\\\"b\\\\c\"", "a\"b\\c", ""},
      {"\"\\a\\b\\e\\f\\n\\r\\t\\q\"", std::string("\a\b\x1b\f\n\r\tq"), ""},
      {"\"\\x41\\x4a\"", "AJ", ""},
      {"\"\\x141\\X\"", "AX", ""},        // only the low 8 bits; an unknown letter is itself
      {"\"\\x4Ag\"", "Jg", ""},            // digits of either case, up to a non-digit
      {"\"a\\xb\\x\"", "a\x0b", ""},       // \x with no digit gives 0, which ends the text
      {"\"quoted\"after", "quoted", "after"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    const char* cursor = c.line;
    std::string a, b;
    ASSERT_TRUE(next_token(cursor, a)) << c.line;
    ASSERT_TRUE(next_token(cursor, b)) << c.line;
    EXPECT_EQ(a, c.first) << c.line;
    EXPECT_EQ(b, c.second) << c.line;
  }
  for (const char* open : {"\"no end", "\"ends in backslash\\", "\"\\x41"}) {
    const char* cursor = open;
    std::string t;
    EXPECT_FALSE(next_token(cursor, t)) << open;
  }
}

TEST(SockgateConfig, TranslatesBothWays) {
  parsed p = read_text("translate-from abc\ntranslate-to xyz\n");
  EXPECT_TRUE(p.outcome.messages.empty());
  EXPECT_EQ(p.cfg.outbound[static_cast<unsigned char>('a')], 'x');
  EXPECT_EQ(p.cfg.outbound[static_cast<unsigned char>('c')], 'z');
  EXPECT_EQ(p.cfg.inbound[static_cast<unsigned char>('x')], 'a');
  EXPECT_EQ(p.cfg.inbound[static_cast<unsigned char>('a')], 'a');
  EXPECT_EQ(p.cfg.outbound[static_cast<unsigned char>('x')], 'x');
}

TEST(SockgateConfig, TranslationEdges) {
  struct {
    const char* text;
    std::string warning;
    std::vector<std::pair<unsigned char, unsigned char>> outbound, inbound;
  } cases[] = {
      {"TRANSLATE-FROM ab\nTranslate-To xyz\n",
       "WARNING: `from' and `to' translation tables are different length! (2 vs 3)\n",
       {{'a', 'x'}, {'b', 'y'}, {'c', 'c'}},
       {{'x', 'a'}, {'y', 'b'}, {'z', 'z'}}},
      // Space is never translated, either way.
      {"translate-from \"a b\"\ntranslate-to \"x_ \"\n", "", {{'a', 'x'}, {' ', ' '}, {'b', ' '}}, {{'x', 'a'}, {'_', ' '}, {' ', ' '}}},
      // A repeated byte maps by its first place.
      {"translate-from aab\ntranslate-to xyz\n", "", {{'a', 'x'}, {'b', 'z'}}, {{'x', 'a'}, {'y', 'a'}, {'z', 'b'}}},
      // The later line replaces the earlier one.
      {"translate-from q\ntranslate-from a\ntranslate-to x\n", "", {{'a', 'x'}, {'q', 'q'}}, {{'x', 'a'}}},
      // One string alone sets nothing up.
      {"translate-from abc\n", "", {{'a', 'a'}}, {}},
      // Escapes reach the tables; byte 0 ends a string and stays itself.
      {"translate-from \"\\x1b\\x00q\"\ntranslate-to \"[\"\n", "", {{27, '['}, {0, 0}, {'q', 'q'}}, {{'[', 27}}},
  };
  for (const auto& c : cases) {
    parsed p = read_text(c.text);
    EXPECT_FALSE(p.outcome.failed) << c.text;
    EXPECT_EQ(messages(p.outcome), c.warning) << c.text;
    for (auto [from, to] : c.outbound) EXPECT_EQ(p.cfg.outbound[from], to) << c.text << " out " << from;
    for (auto [from, to] : c.inbound) EXPECT_EQ(p.cfg.inbound[from], to) << c.text << " in " << from;
  }
}

TEST(SockgateConfig, LinesAndInitScript) {
  struct {
    std::string text;
    std::optional<std::string> script;
  } cases[] = {
      {"", std::nullopt},
      {"# init-script x\n   \t \n\n", std::nullopt},
      {"INIT-SCRIPT first\ninit-script \"second one\" ignored \"open\n", "second one"},
      {"init-script\n", ""},
      {"init-script x\r\n", "x"},
      {"init-script a\rb\n", "a"},
      {std::string("init-script ab\0cd\n", 18), "ab"},
      {"\"#quoted comment\" is skipped\ninit-script y", "y"},
  };
  for (const auto& c : cases) {
    parsed p = read_text(c.text);
    EXPECT_FALSE(p.outcome.failed) << c.text;
    EXPECT_TRUE(p.outcome.messages.empty()) << c.text;
    EXPECT_EQ(p.cfg.init_script, c.script) << c.text;
  }
}

TEST(SockgateConfig, ErrorsNameFileAndLine) {
  struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"# comment\ninit-script x\nbogus value\ninit-script y\n", "File cfg line 3: unknown keyword `bogus'\n"},
      {"\"Init Script\" x\n", "File cfg line 1: unknown keyword `Init Script'\n"},
      {"\ninit-script \"open\n", "File cfg line 2: no closing quote in string\n"},
      {"\"open keyword\n", "File cfg line 1: no closing quote in string\n"},
      // A long line is read in pieces of 499 characters, each counted as a line.
      {"#" + std::string(498, 'x') + "bad\n", "File cfg line 2: unknown keyword `bad'\n"},
      {"#" + std::string(497, 'x') + "\r\nbad\n", "File cfg line 2: unknown keyword `bad'\n"},
  };
  for (const auto& c : cases) {
    parsed p = read_text(c.text);
    EXPECT_TRUE(p.outcome.failed) << c.text;
    EXPECT_EQ(messages(p.outcome), c.message) << c.text;
  }
}

TEST(SockgateConfig, PathAndUnreadableFile) {
  setenv("ETC", "/nonexistent-dir", 1);
  EXPECT_EQ(configuration_path(), "/nonexistent-dir/sockgate_config");
  configuration cfg;
  read_outcome o = read_configuration(configuration_path(), cfg);
  EXPECT_FALSE(o.failed);
  EXPECT_EQ(messages(o), "WARNING: cannot read configuration file /nonexistent-dir/sockgate_config\n");
  o = read_configuration("/", cfg);
  EXPECT_EQ(messages(o), "WARNING: cannot read configuration file /\n");
  unsetenv("ETC");
  EXPECT_EQ(configuration_path(), "/etc/sockgate_config");
}

}  // namespace
}  // namespace sockgate
