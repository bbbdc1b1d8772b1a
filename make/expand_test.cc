#include "make/expand.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "make/filetable.h"
#include "make/vars.h"

using namespace mk;

namespace {
void set(const char* name, const char* value, bool recursive = true) {
  variable_define(name, value, origin_file, recursive);
}
std::string expand(const char* text) { return expand_text(text); }
}  // namespace

TEST(Expand, ReferencesAndSubstitutionReferences) {
  set("foo", "a.c b.c c.cc");
  set("dots", "a.c.c");
  set("spaced", "ab  ac x");
  set("one", "a.c");
  set("name", "foo");
  set("indirect", "$(name)");
  set("x", "X");
  set("pct", "x.c y.c z.h");
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"$$", "$"},
      {"a$", "a"},
      {"$(x)${x}$x", "XXX"},
      {"$xy", "Xy"},
      {"$(foo:.c=.o)", "a.o b.o c.cc"},
      {"$(dots:.c=.o)", "a.c.o"},
      {"$(foo:%.c=%.o)", "a.o b.o c.cc"},
      {"$(spaced:a%=%)", "b c x"},
      {"$(foo:=.x)", "a.c.x b.c.x c.cc.x"},
      {"$(one:.c=)", "a"},
      {"$($(name))", "a.c b.c c.cc"},
      {"$($(name):.c=.o)", "a.o b.o c.cc"},
      {"$(indirect)", "foo"},
      {"$( x)", ""},
      {"$(undefined_thing)z", "z"},
      {"[$(pct:%.c=)]", "[z.h]"},
      {"$(pct:%.c=%.o) and ${pct:.h=.i}", "x.o y.o z.h and x.c y.c z.i"},
      {"$(foo:a.c=)", " b.c c.cc"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand(c.in), c.out) << c.in;
}

TEST(Expand, UnbalancedSubstitutionStopsWithWhatWasProduced) {
  set("u", "a.c");
  EXPECT_EQ(expand("before $(u:.c=$(x after"), "before ");
  EXPECT_EQ(expand("next"), "next");  // the stop does not leak into later expansions
}

TEST(ExpandDeathTest, FatalErrors) {
  set("A", "$(B)");
  set("B", "$(A)");
  EXPECT_EXIT(expand("$(A)"), ::testing::ExitedWithCode(2),
              "make: \\*\\*\\* Recursive variable `A' references itself \\(eventually\\)\\.  Stop\\.");
  EXPECT_EXIT(expand("$(foo"), ::testing::ExitedWithCode(2),
              "make: \\*\\*\\* unterminated variable reference\\.  Stop\\.");
}

TEST(Expand, AllocatedExpansionNestsInsideAnother) {
  set("inner", "in");
  char* out = expand_into(expansion_buffer_start(), "pre-");
  char* nested = expand_allocated("$(inner)", nullptr);
  out = buffer_append(out, nested, std::strlen(nested));
  std::free(nested);
  *out = '\0';
  EXPECT_STREQ(expansion_buffer_start(), "pre-in");
}

TEST(Patterns, FindUnquotedChar) {
  struct Case {
    const char* in;
    char c;
    bool blank;
    int pos;            // -1: not found
    const char* after;  // the string after the search
  } cases[] = {
      {"a\\%b%c", '%', false, 3, "a%b%c"},
      {"a\\\\%b", '%', false, 2, "a\\%b"},
      {"a\\\\\\%b", '%', false, -1, "a\\%b"},
      {"c:/dir x", ':', true, 6, "c:/dir x"},
      {"foo: bar", ':', true, 3, "foo: bar"},
      {"foo:bar", ':', true, -1, "foo:bar"},
      {"a::b", ':', true, 1, "a::b"},
      {"x;y", ';', false, 1, "x;y"},
      {"plain", '%', false, -1, "plain"},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    char* r = find_unquoted_char(s.data(), c.c, c.blank);
    EXPECT_EQ(r ? static_cast<int>(r - s.data()) : -1, c.pos) << c.in;
    EXPECT_STREQ(s.c_str(), c.after) << c.in;
  }
}

TEST(Patterns, PatternSubstituteAndMatch) {
  struct Case {
    const char* text;
    const char* pattern;
    const char* replace;
    const char* out;
  } cases[] = {
      {"x.c  y.c z.h", "%.c", "%.o", "x.o y.o z.h"},
      {"  x.c\ty.c  ", "%.c", "", ""},
      {"x.c z.h", "%.c", "", "z.h"},
      {"ab a", "a%", "%", "b"},
      {"lib.a other", "lib.a", "X", "X other"},
      {"a.c", "%", "[%]", "[a.c]"},
      {"50% x", "50\\%", "y", "y x"},
  };
  for (const auto& c : cases) {
    std::string pattern = c.pattern, replace = c.replace;
    char* start = expansion_buffer_start();
    char* out = pattern_substitute(start, c.text, pattern.data(), replace.data(), nullptr, nullptr);
    *out = '\0';
    EXPECT_STREQ(expansion_buffer_start(), c.out) << c.text << " / " << c.pattern;
  }
  EXPECT_TRUE(pattern_match("%.c", nullptr, "a.c"));
  EXPECT_TRUE(pattern_match("a%b", nullptr, "ab"));
  EXPECT_FALSE(pattern_match("a%b", nullptr, "a"));
  EXPECT_TRUE(pattern_match("exact", nullptr, "exact"));
  EXPECT_FALSE(pattern_match("exact", nullptr, "exactly"));
}

TEST(Patterns, SubstituteText) {
  struct Case {
    const char* text;
    const char* find;
    const char* replace;
    bool whole, suffix;
    const char* out;
  } cases[] = {
      {"a.c b.c", ".c", ".o", false, false, "a.o b.o"},
      {"foo foobar", "foo", "X", true, false, "X foobar"},
      {"a.c.c x", ".c", ".o", false, true, "a.c.o x"},
      {"abc", "", "Z", false, false, "abcZ"},
      {"a b", "", ".x", false, true, "a.x b.x"},
  };
  for (const auto& c : cases) {
    char* out = substitute_text(expansion_buffer_start(), c.text, c.find, c.replace, std::strlen(c.find),
                                std::strlen(c.replace), c.whole, c.suffix);
    *out = '\0';
    EXPECT_STREQ(expansion_buffer_start(), c.out) << c.text;
  }
}
