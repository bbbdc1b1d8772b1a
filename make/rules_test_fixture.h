// A test fixture that gives each test an empty pattern-rule list and puts the old
// one back afterwards, with helpers to enter rules and describe the list.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "make/filetable.h"
#include "make/rules.h"
#include "make/scripts.h"

namespace mk::testing {

class PatternRuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_head_ = pattern_rules;
    saved_last_ = last_pattern_rule;
    saved_count_ = num_pattern_rules;
    pattern_rules = last_pattern_rule = nullptr;
    num_pattern_rules = 0;
  }

  void TearDown() override {
    clear_rules();
    pattern_rules = saved_head_;
    last_pattern_rule = saved_last_;
    num_pattern_rules = saved_count_;
  }

  // Frees every rule entered so far.
  void clear_rules() {
    while (pattern_rules) {
      pattern_rule* r = pattern_rules;
      free_dep_chain(r->dependencies);
      r->dependencies = nullptr;
      // Scripts may be shared with file records; the ones not made here stay alive.
      if (r->commands && !owned_.count(r->commands)) kept_scripts().push_back(r->commands);
      free_pattern_rule(r, nullptr);
    }
    num_pattern_rules = 0;
  }

  // A script owned by the test.
  command_script* script(const std::string& text) {
    command_script& s = scripts_.emplace_back();
    s.text = text;
    s.file_name = "test.mk";
    s.has_file_name = true;
    s.line_number = 1;
    owned_.insert(&s);
    return &s;
  }

  static dep_record* deps(const std::vector<std::string>& names) {
    dep_record* head = nullptr;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      dep_record* d = new_dep(*it);
      d->next = head;
      head = d;
    }
    return head;
  }

  // Enters a rule as the reader does (override on).
  int rule(const std::vector<std::string>& targets, const std::vector<std::string>& dep_names,
           command_script* commands, bool terminal = false, bool override = true) {
    return install_pattern_rule(targets, nullptr, terminal, deps(dep_names), commands,
                                override);
  }

  // "T1 T2: D1 D2 [cmd]" per rule, one line each; "::" for terminal rules.
  static std::string describe() {
    std::ostringstream out;
    for (pattern_rule* r = pattern_rules; r; r = r->next) {
      for (std::size_t i = 0; i < r->targets.size(); ++i) out << (i ? " " : "") << r->targets[i];
      out << (r->terminal ? "::" : ":");
      for (dep_record* d = r->dependencies; d; d = d->next) out << " " << d->dep_name();
      if (r->commands) out << " [" << r->commands->text << "]";
      out << "\n";
    }
    return out.str();
  }

 private:
  static std::vector<command_script*>& kept_scripts() {
    static auto* scripts = new std::vector<command_script*>;  // reachable to the end
    return *scripts;
  }
  pattern_rule* saved_head_ = nullptr;
  pattern_rule* saved_last_ = nullptr;
  unsigned saved_count_ = 0;
  std::deque<command_script> scripts_;
  std::set<const command_script*> owned_;
};

}  // namespace mk::testing
