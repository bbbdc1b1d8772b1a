// The telnet side of telnetdc: what the client sends is split into the user's bytes
// and the protocol's commands; what goes to the client has its 0xFF bytes doubled.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace telnetdc {

inline constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250,
                               SE = 240, NOP = 241, TERMINAL_TYPE = 24, TT_IS = 0, TT_SEND = 1,
                               ECHO = 1, SUPPRESS_GO_AHEAD = 3;

// Decodes the client's stream, block by block (the state carries over): a doubled
// 0xFF is one data byte, every other command is taken out, and a carriage return
// followed by a line feed or a NUL (a telnet end of line) stays a lone carriage return.
class client_decoder {
 public:
  // Appends the user's bytes of the block to `data`.
  void decode(const unsigned char* bytes, std::size_t n, std::string& data);

  // The terminal type the client gave (IAC SB TERMINAL-TYPE IS name IAC SE), once given.
  const std::optional<std::string>& terminal_type() const { return terminal_type_; }
  // Whether the client refused to give one (IAC WONT TERMINAL-TYPE).
  bool refused_terminal_type() const { return refused_; }

 private:
  enum class state { data, after_cr, iac, option, sub, sub_iac };
  state state_ = state::data;
  unsigned char verb_ = 0;
  std::string sub_;
  std::optional<std::string> terminal_type_;
  bool refused_ = false;
};

// Appends the bytes to `out` with every 0xFF doubled.
void escape_for_client(const unsigned char* bytes, std::size_t n, std::string& out);

// A terminal type fit for TERM: letters, digits and ". _ + -", 1 to 40 of them;
// anything else (which could name a file outside the terminal database) is "dumb".
std::string terminal_name(const std::string& given);

}  // namespace telnetdc
