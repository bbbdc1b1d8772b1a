// sockgate's configuration: the translation tables and the init script, read from
// $ETC/sockgate_config (/etc/sockgate_config when ETC is not set).
//
// Each line holds a keyword and a value: "init-script", "translate-from" or
// "translate-to" (in any letter case) and a token, bare or in double quotes with
// backslash escapes. A byte c of the from-string at its first position i makes the
// session's c reach the user as the to-string's byte i; the to-string maps typed bytes
// back the same way. Space and byte 0 are never translated.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace sockgate {

struct configuration {
  unsigned char outbound[256];  // session to the user (socket to standard output)
  unsigned char inbound[256];   // the user to the session (standard input to socket)
  std::optional<std::string> init_script;
  configuration();
};

// What reading gave: the messages to print on standard error, in order, and whether
// the program must stop (with status -1) after printing them.
struct read_outcome {
  std::vector<std::string> messages;
  bool failed = false;
};

// The path of the configuration file.
std::string configuration_path();

// Reads the file at path into cfg; a file that cannot be read is only a warning.
read_outcome read_configuration(const std::string& path, configuration& cfg);
// The same from an open stream (path names it in messages).
read_outcome read_configuration(std::FILE* in, const std::string& path, configuration& cfg);

// The tokenizer: skips blanks at the cursor and takes the next token into `token`,
// moving the cursor past it. False when a quoted token has no closing quote.
bool next_token(const char*& cursor, std::string& token);

// Fills the translation tables from the two strings (cut to the shorter length).
void set_translation(configuration& cfg, const std::string& from, const std::string& to);

}  // namespace sockgate
