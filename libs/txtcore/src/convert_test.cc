#include <string>

#include <gtest/gtest.h>

#include "txtcore/txtcore.h"

namespace {

TEST(Xstrtol, SuffixesAndResultCodes) {
  struct Case {
    const char* text;
    const char* suffixes;
    int code;
    long value;
    const char* rest;  // where the end pointer stops
  };
  const Case cases[] = {
      {"12k", "bkm", LONGINT_OK, 12288, ""},
      {"12x", "bkm", LONGINT_OK, 12, "x"},
      {"12x", nullptr, LONGINT_INVALID_SUFFIX_CHAR, -1, "x"},
      {"", "bkm", LONGINT_INVALID, -1, ""},
      {"3000000k", "bkm", LONGINT_OVERFLOW, -1, "k"},
      {"5q", "q", LONGINT_INVALID_SUFFIX_CHAR, -1, "q"},
      {"3b", "b", LONGINT_OK, 1536, ""},
      {"3Bz", "B", LONGINT_OK, 3072, "z"},
      {"2m", "m", LONGINT_OK, 2097152, ""},
      {"7w", "wc", LONGINT_OK, 14, ""},
      {"7c", "wc", LONGINT_OK, 7, ""},
      {"-5k", "k", LONGINT_OK, -5120, ""},
      {"99999999999999999999", nullptr, LONGINT_OVERFLOW, -1, ""},
  };
  for (const Case& c : cases) {
    long v = -1;
    char* end = nullptr;
    EXPECT_EQ(xstrtol(c.text, &end, 10, &v, c.suffixes), c.code) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_STREQ(end, c.rest) << c.text;
  }
}

TEST(Xstrtoul, UnsignedLimit) {
  unsigned long v = 0;
  EXPECT_EQ(xstrtoul("4194303k", nullptr, 10, &v, "k"), LONGINT_OK);
  EXPECT_EQ(v, 4294966272UL);
  EXPECT_EQ(xstrtoul("4194304k", nullptr, 10, &v, "k"), LONGINT_OVERFLOW);
  EXPECT_EQ(xstrtoul("ff", nullptr, 16, &v, nullptr), LONGINT_OK);
  EXPECT_EQ(v, 255UL);
}

TEST(Xstrtod, Results) {
  double d = 0;
  EXPECT_EQ(xstrtod("1e999", nullptr, &d), 1);
  EXPECT_EQ(xstrtod("1e-999", nullptr, &d), 0);
  EXPECT_EQ(xstrtod("1.5x", nullptr, &d), 1);
  EXPECT_EQ(d, 1.5);
  EXPECT_EQ(xstrtod("", nullptr, &d), 1);
  const char* end = nullptr;
  EXPECT_EQ(xstrtod("2.5x", &end, &d), 0);
  EXPECT_STREQ(end, "x");
  EXPECT_EQ(d, 2.5);
}

}  // namespace
