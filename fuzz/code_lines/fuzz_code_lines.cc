// Feeds arbitrary lists (and bigram tables) through code's reader and coder, then
// decodes the database and checks every entry: each starts with a prefix byte (0 to
// 28) or the escape byte 30 and its four bytes, its characters are 0x20 to 0x7E or
// bigram codes, the prefix stays within the previous path, and the decoded path is
// exactly the cleaned path that was coded, at most 259 characters long.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libs/dbcode/dbcode.h"

namespace {

[[noreturn]] void malformed() { std::abort(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  // The first byte chooses how much of the input becomes the table's first line.
  unsigned char table[dbcode::table_size] = {};
  size_t table_len = 0;
  if (size > 0) {
    table_len = std::min<size_t>(data[0], size - 1);
    table_len = std::min(table_len, dbcode::table_size);
    std::memcpy(table, data + 1, table_len);
    data += 1 + table_len;
    size -= 1 + table_len;
  }

  // What the paths should be: the reader's paths, cleaned one character at a time.
  std::vector<std::string> coded;
  size_t warnings = 0;
  {
    dbcode::list_reader reader(reinterpret_cast<const char*>(data), size);
    char* path;
    size_t length;
    for (dbcode::read_result r; (r = reader.next(&path, &length)) != dbcode::read_result::end;) {
      if (length > dbcode::max_read) malformed();
      if (r == dbcode::read_result::null_line && length != 0) malformed();
      if (r != dbcode::read_result::path) ++warnings;
      std::string p(path, length);
      for (char& c : p) {
        unsigned char u = static_cast<unsigned char>(c) & 0x7F;
        c = static_cast<char>(u < 0x20 || u == 0x7F ? '?' : u);
      }
      coded.push_back(p);
    }
  }

  // What code writes.
  struct collected {
    std::string out;
    size_t warnings = 0;
  } got;
  dbcode::encoder::sink to{
      &got,
      [](void* c, const char* bytes, size_t n) { static_cast<collected*>(c)->out.append(bytes, n); },
      [](void* c, dbcode::read_result, const char*, size_t) { ++static_cast<collected*>(c)->warnings; }};
  {
    dbcode::list_reader reader(reinterpret_cast<const char*>(data), size);
    dbcode::encoder coder(table);
    coder.code_list(reader, to);
  }
  if (got.warnings != warnings) malformed();
  // The narrow vector scans give the same bytes.
  {
    collected wide = got;
    got = collected{};
    dbcode::list_reader reader(reinterpret_cast<const char*>(data), size);
    dbcode::encoder coder(table);
    coder.code_list(reader, to, /*wide_vectors=*/false);
    if (got.out != wide.out || got.warnings != wide.warnings) malformed();
  }
  const std::string& out = got.out;

  // Decode.
  std::string previous = " ";
  long previous_prefix = 0;
  size_t i = 0, entry = 0;
  const unsigned char* o = reinterpret_cast<const unsigned char*>(out.data());
  while (i < out.size()) {
    long d;
    if (o[i] <= 28) {
      d = static_cast<long>(o[i]) - 14;
      ++i;
    } else if (o[i] == dbcode::escape_byte) {
      if (i + 5 > out.size()) malformed();
      std::uint32_t v = o[i + 1] | (o[i + 2] << 8) | (o[i + 3] << 16) | (static_cast<std::uint32_t>(o[i + 4]) << 24);
      d = static_cast<long>(static_cast<std::int32_t>(v)) - 14;
      if (d >= -14 && d <= 14) malformed();  // should have been one byte
      i += 5;
    } else {
      malformed();
    }
    long prefix = previous_prefix + d;
    if (prefix < 0 || prefix > static_cast<long>(previous.size())) malformed();
    std::string p = previous.substr(0, static_cast<size_t>(prefix));
    while (i < out.size() && o[i] > 28 && o[i] != dbcode::escape_byte) {
      unsigned char c = o[i++];
      if (c >= 0x80) {
        size_t k = 2 * (c - 0x80u);
        p.push_back(static_cast<char>(table[k]));
        p.push_back(static_cast<char>(table[k + 1]));
      } else if (c >= 0x20 && c != 0x7F) {
        p.push_back(static_cast<char>(c));
      } else {
        malformed();
      }
    }
    for (unsigned char c : p)
      if (c < 0x20 || c >= 0x7F) malformed();
    if (entry >= coded.size() || p != coded[entry]) malformed();
    if (p.size() > dbcode::max_read) malformed();
    previous = p;
    previous_prefix = prefix;
    ++entry;
  }
  if (entry != coded.size()) malformed();
  return 0;
}
