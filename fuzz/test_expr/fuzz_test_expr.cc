// The evaluator must give a value or a syntax error for every argument list.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "utils/test/test_expr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args{"test"};
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\0') {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (size > 0) args.push_back(current);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const test_expr::outcome r = test_expr::evaluate(static_cast<int>(args.size()), argv.data());
  if (r.syntax_error && r.message.empty()) __builtin_trap();
  return 0;
}
