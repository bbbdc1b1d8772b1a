#include "os2tools/telnetdc/telnet.h"

#include <gtest/gtest.h>

#include <string>

namespace telnetdc {
namespace {

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

TEST(TelnetDecoder, TakesOutCommandsInAnySplit) {
  struct {
    std::string in, data;
    std::optional<std::string> type;
  } cases[] = {
      {"plain text", "plain text", std::nullopt},
      {"a" + bytes({IAC, IAC}) + "b", "a\xff" "b", std::nullopt},
      {"x" + bytes({IAC, NOP, IAC, WILL, ECHO, IAC, DO, 3}) + "y", "xy", std::nullopt},
      {bytes({IAC, SB, TERMINAL_TYPE, TT_IS}) + "ansi" + bytes({IAC, SE}) + "ls\r", "ls\r", "ansi"},
      {bytes({IAC, SB, TERMINAL_TYPE, TT_IS}) + "a" + bytes({IAC, IAC}) + bytes({IAC, SE}), "", "a\xff"},
      {bytes({IAC, SB, 31, 0, 80, 0, 24, IAC, SE}) + "z", "z", std::nullopt},  // other subnegotiations
      {"a\r\nb\r" + bytes({0}) + "c\r\rd\r", "a\rb\rc\r\rd\r", std::nullopt},
  };
  for (const auto& c : cases) {
    for (std::size_t cut = 0; cut <= c.in.size(); ++cut) {
      client_decoder d;
      std::string data;
      const auto* p = reinterpret_cast<const unsigned char*>(c.in.data());
      d.decode(p, cut, data);
      d.decode(p + cut, c.in.size() - cut, data);
      EXPECT_EQ(data, c.data) << cut;
      EXPECT_EQ(d.terminal_type(), c.type) << cut;
    }
  }
  client_decoder d;
  std::string data, refusal = bytes({IAC, WONT, TERMINAL_TYPE});
  d.decode(reinterpret_cast<const unsigned char*>(refusal.data()), refusal.size(), data);
  EXPECT_TRUE(d.refused_terminal_type());
}

TEST(TelnetEncoder, DoublesIacAndNamesTerminals) {
  std::string out;
  std::string in = "a\xff" "b\xff";
  escape_for_client(reinterpret_cast<const unsigned char*>(in.data()), in.size(), out);
  EXPECT_EQ(out, "a\xff\xff" "b\xff\xff");
  struct {
    std::string given, name;
  } names[] = {{"ansi", "ansi"}, {"xterm-256color", "xterm-256color"}, {"VT100", "VT100"},
               {"", "dumb"},     {"../../etc/x", "dumb"},              {"a b", "dumb"},
               {std::string(41, 'x'), "dumb"}};
  for (const auto& n : names) EXPECT_EQ(terminal_name(n.given), n.name) << n.given;
}

}  // namespace
}  // namespace telnetdc
