// blockconv's settings and the parsing of its NAME=VALUE operands, apart from the
// program so that they can be checked (and fuzzed) on their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace blockconv {

// Conversion flag bits; needs_output_buffer marks that a separate output buffer is used.
enum : unsigned {
  conv_ascii = 0x801,
  conv_ebcdic = 0x802,
  conv_ibm = 0x804,
  conv_block = 0x808,
  conv_unblock = 0x810,
  conv_lcase = 0x820,
  conv_ucase = 0x840,
  conv_swab = 0x880,
  conv_noerror = 0x100,
  conv_notrunc = 0x200,
  conv_sync = 0x400,
  needs_output_buffer = 0x800,
};

struct settings {
  std::string input_name;   // empty: standard input
  std::string output_name;  // empty: standard output
  bool has_input = false;
  bool has_output = false;
  std::int32_t input_block_size = -1;  // -1 until set
  std::int32_t output_block_size = -1;
  std::int32_t record_size = 0;
  std::int32_t skip = 0;
  std::int32_t seek = 0;
  std::int32_t count = -1;  // no limit
  unsigned conversions = 0;
  bool echo = false;
  bool logical_drive = false;
};

// How parsing went. A usage error is followed by the "Try" line; a fatal error ends
// the program at once. message is what the error reporter prints.
enum class parse_result { ok, usage_error, fatal_error };

struct parse_outcome {
  parse_result result = parse_result::ok;
  std::string message;
};

// The number syntax: decimal digits (none gives 0), then any of the suffixes b, k, w
// and c, optionally ending with "x" and a further number. False when the text is
// invalid or a value on the way does not fit a positive 32-bit integer.
bool parse_number(const char* text, std::int32_t* value);

// Parses the operands (the arguments left after the options) into s, then completes
// the block sizes. Stops at the first error.
parse_outcome parse_operands(const std::vector<std::string>& operands, settings& s);

// The check of conversions that exclude each other, made after --help and --version.
parse_outcome check_conversions(const settings& s);

}  // namespace blockconv
