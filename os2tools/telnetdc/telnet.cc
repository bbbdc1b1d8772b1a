#include "os2tools/telnetdc/telnet.h"

namespace telnetdc {
namespace {

// The most bytes of one subnegotiation that are kept.
constexpr std::size_t max_sub = 256;

}  // namespace

void client_decoder::decode(const unsigned char* bytes, std::size_t n, std::string& data) {
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = bytes[i];
    switch (state_) {
      case state::after_cr:
        state_ = state::data;
        if (c == '\n' || c == 0) break;
        [[fallthrough]];
      case state::data:
        if (c == IAC) {
          state_ = state::iac;
        } else {
          data.push_back(static_cast<char>(c));
          if (c == '\r') state_ = state::after_cr;
        }
        break;
      case state::iac:
        if (c == IAC) {
          data.push_back(static_cast<char>(c));
          state_ = state::data;
        } else if (c >= WILL && c <= DONT) {
          verb_ = c;
          state_ = state::option;
        } else if (c == SB) {
          sub_.clear();
          state_ = state::sub;
        } else {
          state_ = state::data;  // a command of its own (NOP, GA...): nothing to do
        }
        break;
      case state::option:
        if (verb_ == WONT && c == TERMINAL_TYPE) refused_ = true;
        state_ = state::data;
        break;
      case state::sub:
        if (c == IAC)
          state_ = state::sub_iac;
        else if (sub_.size() < max_sub)
          sub_.push_back(static_cast<char>(c));
        break;
      case state::sub_iac:
        if (c == IAC) {
          if (sub_.size() < max_sub) sub_.push_back(static_cast<char>(c));
          state_ = state::sub;
          break;
        }
        // IAC SE ends the subnegotiation; any other command ends a malformed one.
        if (sub_.size() >= 2 && static_cast<unsigned char>(sub_[0]) == TERMINAL_TYPE &&
            static_cast<unsigned char>(sub_[1]) == TT_IS)
          terminal_type_ = sub_.substr(2);
        state_ = state::data;
        break;
    }
  }
}

void escape_for_client(const unsigned char* bytes, std::size_t n, std::string& out) {
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(static_cast<char>(bytes[i]));
    if (bytes[i] == IAC) out.push_back(static_cast<char>(IAC));
  }
}

std::string terminal_name(const std::string& given) {
  if (given.empty() || given.size() > 40) return "dumb";
  for (unsigned char c : given) {
    bool fit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '+' || c == '-';
    if (!fit) return "dumb";
  }
  return given;
}

}  // namespace telnetdc
