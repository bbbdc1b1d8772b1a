// Command scripts: splitting, automatic variables, running a target's commands,
// deleting half-made targets, fatal signals.
#pragma once

#include <string>
#include <vector>

namespace mk {

struct command_script {
  std::string file_name;   // empty for built-in rules
  bool has_file_name = false;
  unsigned line_number = 0;
  std::string text;        // the whole script, lines separated by newlines
  std::vector<std::string> lines;
  std::vector<unsigned char> line_flags;
  bool split = false;
  bool any_recursive = false;
};

void print_command_script(const command_script* script);
void on_fatal_signal(int sig);

}  // namespace mk
