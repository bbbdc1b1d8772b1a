// Pattern rules: the one ordered list of implicit rules (makefile pattern rules,
// built-in rules and converted suffix rules), its deduplication, the conversion of
// suffix rules, the limits the implicit rule search sizes its buffers from, and the
// data-base listing of the rules.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace mk {

struct dep_record;
struct command_script;

struct pattern_rule {
  pattern_rule* next = nullptr;
  std::vector<std::string> targets;            // target patterns, each with one %
  std::vector<unsigned> target_lengths;        // length of each target pattern
  std::vector<std::size_t> target_suffixes;    // per target: the offset just after its %
  // Dependency patterns (names). `directory_missing` is set when the dependency's directory
  // part does not exist (see count_pattern_rule_limits).
  dep_record* dependencies = nullptr;
  command_script* commands = nullptr;
  bool terminal = false;   // defined with "::": its dependencies must exist
  bool in_use = false;     // being tried by the implicit rule search
};

// The list, in search order; rules are appended.
extern pattern_rule* pattern_rules;
extern pattern_rule* last_pattern_rule;

// Changes whenever a rule is added to or removed from the list.
extern unsigned long pattern_rules_generation;

// Recomputed by count_pattern_rule_limits.
extern unsigned num_pattern_rules;
extern unsigned max_pattern_targets;
extern unsigned max_pattern_deps;
extern unsigned max_pattern_dep_length;

// A built-in rule: one target pattern, its dependency text and its command text.
struct pattern_table_entry {
  const char* target;
  const char* dependencies;
  const char* commands;
};

// Enters a rule; 1 when entered, 0 when dropped as a duplicate. `target_percents`
// gives the offset of the % in each target; when null each % is found with
// find_percent (which removes quoting backslashes). A target without % aborts.
// The rule takes over `dependencies`; `commands` may be shared.
int install_pattern_rule(std::vector<std::string> targets,
                         const std::vector<std::size_t>* target_percents, bool terminal,
                         dep_record* dependencies, command_script* commands, bool override);
// Deduplicates and appends; 1 when the rule was entered, 0 when it was freed.
int add_pattern_rule(pattern_rule* rule, bool override);
void install_table_pattern_rule(const pattern_table_entry& entry, bool terminal);
// Frees the rule record (not its dependencies or script) and unlinks it; `previous`
// is the rule before it, null for the first rule.
void free_pattern_rule(pattern_rule* rule, pattern_rule* previous);
// Drops every rule (their dependencies and scripts stay allocated) and the limits.
void pattern_rules_reset();
// A null suffix is "none": no target suffix gives the archive-member target "(%.o)",
// no source suffix gives a rule without dependencies.
void convert_suffix_rule(const char* target_suffix, const char* source_suffix,
                         command_script* commands);
void convert_suffix_rules();
void count_pattern_rule_limits();
void print_pattern_rules();

}  // namespace mk
