// Command scripts: splitting into lines with their prefixes, automatic variables,
// running a target's commands, deleting half-made targets, fatal signals.
#pragma once

#include <csignal>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mk {

struct file_record;
struct child_record;

// Per-line flags.
inline constexpr unsigned char line_recursive = 1;  // "+" or $(MAKE) / ${MAKE}
inline constexpr unsigned char line_silent = 2;     // "@"
inline constexpr unsigned char line_ignore = 4;     // "-"

// The name of a makefile as scripts record it: one copy of each name for the whole
// run, shared by every script read from that makefile.
class script_file_name {
 public:
  script_file_name& operator=(const char* name);
  const char* c_str() const { return name_ ? name_->c_str() : ""; }
  const std::string& str() const;
  bool empty() const { return !name_ || name_->empty(); }
  friend bool operator==(const script_file_name& a, std::string_view b) { return a.c_str() == b; }

 private:
  const std::string* name_ = nullptr;
};

// One script, shared by every target of the rule that defined it.
struct command_script {
  script_file_name file_name;   // the makefile; empty for built-in rules
  bool has_file_name = false;
  unsigned line_number = 0;
  std::string text;        // the whole script, lines separated by newlines, unexpanded
  // The lines and their flags, made by split_commands (again once a job took them);
  // one pointer, as a build graph holds many scripts.
  struct split_form {
    std::vector<std::string> lines;
    std::vector<unsigned char> line_flags;
  };
  std::unique_ptr<split_form> split;
  bool any_recursive = false;
};

// Set by on_fatal_signal; job control starts nothing more once it is set.
extern volatile std::sig_atomic_t fatal_signal_seen;

void split_commands(command_script* script);
void run_file_commands(file_record* file);
void set_automatic_variables(file_record* file);
// $+ (name '+': every prerequisite, duplicates kept) or $| (name '|': the order-only
// prerequisites) of a target whose automatic variables were set; null when $+ is $^
// or the target has no order-only prerequisites.
const std::string* later_automatic_value(const file_record* file, char name);
// Frees the automatic variables of a target whose commands are over (its lines were
// expanded when they started); its other variables stay.
void automatic_variables_release(file_record* file);
// on_behalf_of: the target whose commands made the file, or null.
void delete_target_file(file_record* file, const char* on_behalf_of);
void delete_child_targets(child_record* child);
// The handler of SIGHUP, SIGINT, SIGQUIT and SIGTERM; from_terminal when the terminal
// sent the signal to the whole foreground group.
void on_fatal_signal(int sig, bool from_terminal);
void print_command_script(const command_script* script);

}  // namespace mk
