#include "os2tools/sockgate/config.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace sockgate {
namespace {

// Lines are read in pieces of at most this many characters, each counted as a line.
constexpr std::size_t max_piece = 499;

// The next piece of the file as a text-mode read gives it (CR LF as LF): up to
// max_piece characters, through the first line feed. False at the end of the file.
bool next_piece(std::FILE* in, std::string& piece) {
  piece.clear();
  while (piece.size() < max_piece) {
    int c = std::getc(in);
    if (c == EOF) break;
    if (c == '\r') {
      int next = std::getc(in);
      if (next == '\n')
        c = '\n';
      else if (next != EOF)
        std::ungetc(next, in);
    }
    piece.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !piece.empty();
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string at_line(const std::string& path, long line) {
  return "File " + path + " line " + std::to_string(line) + ": ";
}

}  // namespace

configuration::configuration() {
  for (int c = 0; c < 256; ++c) outbound[c] = inbound[c] = static_cast<unsigned char>(c);
}

std::string configuration_path() {
  const char* etc = std::getenv("ETC");
  return std::string(etc ? etc : "/etc") + "/sockgate_config";
}

bool next_token(const char*& cursor, std::string& token) {
  token.clear();
  const char* p = cursor;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != '"') {
    const char* start = p;
    while (*p && *p != ' ' && *p != '\t') ++p;
    token.assign(start, p);
    if (*p) ++p;
    cursor = p;
    return true;
  }
  ++p;
  for (;;) {
    char c = *p++;
    if (c == '\0') return false;
    if (c == '"') break;
    if (c != '\\') {
      token.push_back(c);
      continue;
    }
    // A backslash at the very end leaves the string open, like a missing quote.
    c = *p++;
    switch (c) {
      case '\0': return false;
      case 'a': token.push_back('\a'); break;
      case 'b': token.push_back('\b'); break;
      case 'e': token.push_back('\x1b'); break;
      case 'f': token.push_back('\f'); break;
      case 'n': token.push_back('\n'); break;
      case 'r': token.push_back('\r'); break;
      case 't': token.push_back('\t'); break;
      case 'x': {
        unsigned value = 0;
        for (int d; (d = hex_digit(*p)) >= 0; ++p) value = ((value << 4) | static_cast<unsigned>(d)) & 0xFF;
        token.push_back(static_cast<char>(value));
        break;
      }
      default: token.push_back(c); break;
    }
  }
  cursor = p;
  // The token is text up to its first NUL byte, as an escape may have put one in.
  std::size_t nul = token.find('\0');
  if (nul != std::string::npos) token.resize(nul);
  return true;
}

void set_translation(configuration& cfg, const std::string& from, const std::string& to) {
  std::size_t n = std::min(from.size(), to.size());
  std::string f = from.substr(0, n), t = to.substr(0, n);
  for (int c = 1; c < 256; ++c) {
    if (c == ' ') continue;
    std::size_t i = f.find(static_cast<char>(c));
    if (i != std::string::npos) cfg.outbound[c] = static_cast<unsigned char>(t[i]);
    std::size_t j = t.find(static_cast<char>(c));
    if (j != std::string::npos) cfg.inbound[c] = static_cast<unsigned char>(f[j]);
  }
}

read_outcome read_configuration(const std::string& path, configuration& cfg) {
  read_outcome outcome;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  struct stat st;
  if (in && (fstat(fileno(in), &st) != 0 || S_ISDIR(st.st_mode))) {
    std::fclose(in);
    in = nullptr;
  }
  if (!in) {
    outcome.messages.push_back("WARNING: cannot read configuration file " + path + "\n");
    return outcome;
  }
  outcome = read_configuration(in, path, cfg);
  std::fclose(in);
  return outcome;
}

read_outcome read_configuration(std::FILE* in, const std::string& path, configuration& cfg) {
  read_outcome outcome;
  std::optional<std::string> from, to;
  std::string piece, keyword, value;
  for (long line = 1; next_piece(in, piece); ++line) {
    // The line as text: up to its first NUL, line feed or carriage return.
    std::size_t end = piece.find_first_of(std::string("\0\n\r", 3));
    if (end != std::string::npos) piece.resize(end);
    const char* cursor = piece.c_str();
    if (!next_token(cursor, keyword)) {
      outcome.messages.push_back(at_line(path, line) + "no closing quote in string\n");
      outcome.failed = true;
      return outcome;
    }
    if (keyword.empty() || keyword[0] == '#') continue;
    std::optional<std::string>* target = nullptr;
    if (strcasecmp(keyword.c_str(), "init-script") == 0)
      target = &cfg.init_script;
    else if (strcasecmp(keyword.c_str(), "translate-from") == 0)
      target = &from;
    else if (strcasecmp(keyword.c_str(), "translate-to") == 0)
      target = &to;
    if (!target) {
      outcome.messages.push_back(at_line(path, line) + "unknown keyword `" + keyword + "'\n");
      outcome.failed = true;
      return outcome;
    }
    if (!next_token(cursor, value)) {
      outcome.messages.push_back(at_line(path, line) + "no closing quote in string\n");
      outcome.failed = true;
      return outcome;
    }
    *target = value;
  }
  if (from && to) {
    if (from->size() != to->size())
      outcome.messages.push_back("WARNING: `from' and `to' translation tables are different length! (" +
                                 std::to_string(from->size()) + " vs " + std::to_string(to->size()) + ")\n");
    set_translation(cfg, *from, *to);
  }
  return outcome;
}

}  // namespace sockgate
