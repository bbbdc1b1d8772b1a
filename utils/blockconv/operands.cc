#include "utils/blockconv/operands.h"

#include <cstdint>
#include <cstring>

namespace blockconv {
namespace {

struct keyword {
  const char* name;
  unsigned bits;
};

constexpr keyword keywords[] = {
    {"ascii", conv_ascii},   {"ebcdic", conv_ebcdic},   {"ibm", conv_ibm},
    {"block", conv_block},   {"unblock", conv_unblock}, {"lcase", conv_lcase},
    {"ucase", conv_ucase},   {"swab", conv_swab},       {"noerror", conv_noerror},
    {"notrunc", conv_notrunc}, {"sync", conv_sync},
};

// A number is a factor, optionally followed by "x" and a further number; the
// product is built from the last factor towards the first. Every step (each digit,
// each suffix, each product) must stay within the positive 32-bit range: a value
// beyond it is invalid, never wrapped round to another.
bool parse_number_at(const char*& p, std::uint32_t* value) {
  constexpr std::uint64_t most = INT32_MAX;
  std::vector<std::uint64_t> factors;
  for (;;) {
    std::uint64_t n = 0;
    while (*p >= '0' && *p <= '9') {
      n = n * 10 + static_cast<std::uint64_t>(*p++ - '0');
      if (n > most) return false;
    }
    for (bool suffix = true; suffix;) {
      switch (*p) {
        case 'b': n *= 512; ++p; break;
        case 'k': n *= 1024; ++p; break;
        case 'w': n *= 2; ++p; break;
        case 'c': ++p; break;
        default: suffix = false; break;
      }
      if (n > most) return false;
    }
    factors.push_back(n);
    if (*p == 'x') {
      ++p;
      continue;
    }
    if (*p != '\0') return false;
    break;
  }
  std::uint64_t total = 1;
  for (size_t i = factors.size(); i-- > 0;) {
    total *= factors[i];  // both at most `most`: no overflow
    if (total > most) return false;
  }
  *value = static_cast<std::uint32_t>(total);
  return true;
}

bool add_conversions(const std::string& list, unsigned& flags, std::string& bad) {
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    const std::string piece = list.substr(start, comma == std::string::npos ? std::string::npos
                                                                             : comma - start);
    bool known = false;
    for (const keyword& k : keywords) {
      if (piece == k.name) {
        flags |= k.bits;
        known = true;
        break;
      }
    }
    if (!known) {
      bad = piece;
      return false;
    }
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

}  // namespace

bool parse_number(const char* text, std::int32_t* value) {
  std::uint32_t n;
  const char* p = text;
  if (!parse_number_at(p, &n)) return false;
  const std::int32_t v = static_cast<std::int32_t>(n);
  if (v < 0) return false;
  *value = v;
  return true;
}

parse_outcome parse_operands(const std::vector<std::string>& operands, settings& s) {
  for (const std::string& operand : operands) {
    const size_t eq = operand.find('=');
    if (eq == std::string::npos)
      return {parse_result::usage_error, "unrecognized option `" + operand + "'"};
    const std::string name = operand.substr(0, eq);
    const std::string value = operand.substr(eq + 1);
    if (name == "if") {
      s.input_name = value;
      s.has_input = true;
    } else if (name == "of") {
      s.output_name = value;
      s.has_output = true;
    } else if (name == "echo") {
      s.echo = value == "on";
    } else if (name == "logdisk") {
      s.logical_drive = value == "on";
    } else if (name == "conv") {
      std::string bad;
      if (!add_conversions(value, s.conversions, bad))
        return {parse_result::usage_error, bad + ": invalid conversion"};
    } else {
      std::int32_t n;
      if (!parse_number(value.c_str(), &n))
        return {parse_result::fatal_error, "invalid number `" + value + "'"};
      if (name == "ibs") {
        s.input_block_size = n;
        s.conversions |= needs_output_buffer;
      } else if (name == "obs") {
        s.output_block_size = n;
        s.conversions |= needs_output_buffer;
      } else if (name == "bs") {
        s.input_block_size = s.output_block_size = n;
      } else if (name == "cbs") {
        s.record_size = n;
      } else if (name == "skip") {
        s.skip = n;
      } else if (name == "seek") {
        s.seek = n;
      } else if (name == "count") {
        s.count = n;
      } else {
        return {parse_result::usage_error, "unrecognized option `" + name + "=" + value + "'"};
      }
    }
  }
  if (s.input_block_size < 0 || s.output_block_size < 0) s.conversions |= needs_output_buffer;
  if (s.input_block_size < 0) s.input_block_size = 512;
  if (s.output_block_size < 0) s.output_block_size = 512;
  if (s.record_size == 0) s.conversions &= ~((conv_block | conv_unblock) & ~needs_output_buffer);
  return {};
}

parse_outcome check_conversions(const settings& s) {
  auto count = [&](std::initializer_list<unsigned> group) {
    int n = 0;
    for (unsigned bits : group)
      if ((s.conversions & bits & ~needs_output_buffer) != 0) ++n;
    return n;
  };
  if (count({conv_ascii, conv_ebcdic, conv_ibm}) > 1 || count({conv_block, conv_unblock}) > 1 ||
      count({conv_lcase, conv_ucase}) > 1 || count({conv_unblock, conv_sync}) > 1) {
    return {parse_result::fatal_error,
            "only one conv in {ascii,ebcdic,ibm}, {lcase,ucase}, {block,unblock}, "
            "{unblock,sync}"};
  }
  // An output block size of 0 could never be written out: the copy would not end.
  if ((s.conversions & needs_output_buffer) && s.output_block_size == 0 &&
      s.input_block_size != 0) {
    return {parse_result::fatal_error, "invalid number `0'"};
  }
  return {};
}

}  // namespace blockconv
