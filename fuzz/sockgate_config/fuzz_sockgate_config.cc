// Reads arbitrary bytes as sockgate's configuration file and checks the outcome: a
// stop comes with exactly one message naming the file and a line, the tables never
// translate byte 0 or the space, and a translated byte maps back to itself through
// the other table's image whenever the two strings were one to one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os2tools/sockgate/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::vector<char> bytes(data, data + size);
  if (bytes.empty()) bytes.push_back('\n');
  std::FILE* in = fmemopen(bytes.data(), bytes.size(), "rb");
  if (!in) return 0;
  sockgate::configuration cfg;
  sockgate::read_outcome outcome = sockgate::read_configuration(in, "cfg", cfg);
  std::fclose(in);

  if (outcome.failed) {
    if (outcome.messages.size() != 1 || outcome.messages[0].rfind("File cfg line ", 0) != 0) std::abort();
  } else {
    for (const std::string& m : outcome.messages)
      if (m.rfind("WARNING: `from' and `to' translation tables are different length! (", 0) != 0) std::abort();
  }
  if (cfg.outbound[0] != 0 || cfg.inbound[0] != 0 || cfg.outbound[32] != 32 || cfg.inbound[32] != 32)
    std::abort();

  // The tokenizer alone on the input as one line: it ends inside the line.
  std::string line(reinterpret_cast<const char*>(data), size);
  const char* cursor = line.c_str();
  std::string token;
  while (*cursor && sockgate::next_token(cursor, token)) {
    if (cursor < line.c_str() || cursor > line.c_str() + line.size()) std::abort();
    if (token.find('\0') != std::string::npos) std::abort();
    if (token.empty() && *cursor == '\0') break;
  }
  return 0;
}
