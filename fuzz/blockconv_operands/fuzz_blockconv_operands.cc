// Every operand list parses to settings or to an error with a message.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "utils/blockconv/operands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> operands;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\0') {
      operands.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (size > 0) operands.push_back(current);
  blockconv::settings s;
  blockconv::parse_outcome r = blockconv::parse_operands(operands, s);
  if (r.result == blockconv::parse_result::ok) {
    if (s.input_block_size < 0 || s.output_block_size < 0) __builtin_trap();
    r = blockconv::check_conversions(s);
  }
  if (r.result != blockconv::parse_result::ok && r.message.empty()) __builtin_trap();
  return 0;
}
