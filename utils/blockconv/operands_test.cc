#include "utils/blockconv/operands.h"

#include <set>

#include <gtest/gtest.h>

#include "utils/blockconv/tables.h"

namespace {

using namespace blockconv;

TEST(Number, SyntaxAndSuffixes) {
  const std::pair<const char*, std::int32_t> good[] = {
      {"2k", 2048}, {"1kk", 1048576}, {"2x3b", 3072}, {"", 0},   {"2x", 0},
      {"7", 7},     {"3w", 6},        {"5c", 5},     {"1b", 512}, {"2x3x4", 24},
      {"1kx2", 2048}, {"2147483647", 2147483647}, {"0x2147483647", 0},
  };
  for (const auto& [text, value] : good) {
    std::int32_t v = -1;
    EXPECT_TRUE(parse_number(text, &v)) << text;
    EXPECT_EQ(v, value) << text;
  }
  // Values that do not fit: never a wrapped-round number.
  for (const char* bad : {"5q", "-1", "2m", "k2", "2097152k", "1 ", "+1", "0x2147483648",
                          "2147483648x0", "4294967297", "8388608b", "65536x32768",
                          "99999999999999999999999"}) {
    std::int32_t v;
    EXPECT_FALSE(parse_number(bad, &v)) << bad;
  }
}

TEST(Operands, SettingsAndBlockSizes) {
  settings s;
  ASSERT_EQ(parse_operands({"if=a", "of=b", "bs=1000", "skip=2", "seek=3", "count=4", "cbs=5",
                            "echo=on", "logdisk=yes", "conv=ucase,swab", "conv=sync"},
                           s)
                .result,
            parse_result::ok);
  EXPECT_EQ(s.input_name, "a");
  EXPECT_EQ(s.output_name, "b");
  EXPECT_EQ(s.input_block_size, 1000);
  EXPECT_EQ(s.output_block_size, 1000);
  EXPECT_EQ(s.skip, 2);
  EXPECT_EQ(s.seek, 3);
  EXPECT_EQ(s.count, 4);
  EXPECT_EQ(s.record_size, 5);
  EXPECT_TRUE(s.echo);
  EXPECT_FALSE(s.logical_drive);
  EXPECT_EQ(s.conversions, conv_ucase | conv_swab | conv_sync);

  settings plain;
  ASSERT_EQ(parse_operands({"bs=100"}, plain).result, parse_result::ok);
  EXPECT_EQ(plain.conversions & needs_output_buffer, 0u);
  settings split;
  ASSERT_EQ(parse_operands({"ibs=100"}, split).result, parse_result::ok);
  EXPECT_EQ(split.output_block_size, 512);
  EXPECT_NE(split.conversions & needs_output_buffer, 0u);
  settings defaults;
  ASSERT_EQ(parse_operands({}, defaults).result, parse_result::ok);
  EXPECT_EQ(defaults.input_block_size, 512);
  EXPECT_NE(defaults.conversions & needs_output_buffer, 0u);
  settings no_record;
  ASSERT_EQ(parse_operands({"conv=block,unblock"}, no_record).result, parse_result::ok);
  EXPECT_EQ(no_record.conversions, needs_output_buffer);
}

TEST(Operands, Errors) {
  struct Case {
    std::vector<std::string> operands;
    parse_result result;
    const char* message;
  };
  const Case cases[] = {
      {{"foo=bar"}, parse_result::fatal_error, "invalid number `bar'"},
      {{"foo=5"}, parse_result::usage_error, "unrecognized option `foo=5'"},
      {{"nonsense"}, parse_result::usage_error, "unrecognized option `nonsense'"},
      {{"conv=ascii,"}, parse_result::usage_error, ": invalid conversion"},
      {{"conv=UCASE"}, parse_result::usage_error, "UCASE: invalid conversion"},
      {{"bs=-1"}, parse_result::fatal_error, "invalid number `-1'"},
      {{"=5"}, parse_result::usage_error, "unrecognized option `=5'"},
  };
  for (const Case& c : cases) {
    settings s;
    const parse_outcome r = parse_operands(c.operands, s);
    EXPECT_EQ(r.result, c.result) << c.message;
    EXPECT_EQ(r.message, c.message);
  }
}

TEST(Conversions, ExclusiveGroups) {
  for (const char* bad : {"conv=ascii,ebcdic", "conv=ebcdic,ibm", "conv=lcase,ucase",
                          "conv=block,unblock", "conv=unblock,sync"}) {
    settings s;
    ASSERT_EQ(parse_operands({"cbs=4", bad}, s).result, parse_result::ok);
    const parse_outcome r = check_conversions(s);
    EXPECT_EQ(r.result, parse_result::fatal_error) << bad;
    EXPECT_EQ(r.message,
              "only one conv in {ascii,ebcdic,ibm}, {lcase,ucase}, {block,unblock}, {unblock,sync}");
  }
  settings ok;
  ASSERT_EQ(parse_operands({"cbs=4", "conv=sync,block"}, ok).result, parse_result::ok);
  EXPECT_EQ(check_conversions(ok).result, parse_result::ok);
  settings zero_output;
  ASSERT_EQ(parse_operands({"obs=0"}, zero_output).result, parse_result::ok);
  EXPECT_EQ(check_conversions(zero_output).result, parse_result::fatal_error);
}

TEST(Tables, EbcdicIsAPermutationWithItsInverse) {
  std::set<int> seen(ascii_to_ebcdic.begin(), ascii_to_ebcdic.end());
  EXPECT_EQ(seen.size(), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(ebcdic_to_ascii[ascii_to_ebcdic[i]], i);
  EXPECT_EQ(ascii_to_ebcdic['A'], 0xC1);
  EXPECT_EQ(ascii_to_ebcdic['\n'], 0x25);
  EXPECT_EQ(ascii_to_ebcdic[' '], 0x40);
  int differences = 0;
  for (int i = 0; i < 256; ++i) differences += ascii_to_ibm[i] != ascii_to_ebcdic[i];
  EXPECT_EQ(differences, 4);
  EXPECT_EQ(ascii_to_ibm[0x21], 0x5A);
  EXPECT_EQ(ascii_to_ibm[0x5B], 0xAD);
  EXPECT_EQ(ascii_to_ibm[0x5D], 0xBD);
  EXPECT_EQ(ascii_to_ibm[0x7C], 0x4F);
}

}  // namespace
