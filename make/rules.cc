#include "make/rules.h"

#include <cstdio>
#include <cstring>

#include "make/diagnostics.h"
#include "make/dircache.h"
#include "make/expand.h"
#include "make/filetable.h"
#include "make/reader.h"
#include "make/rulerec.h"
#include "make/scripts.h"

namespace mk {

pattern_rule* pattern_rules = nullptr;
pattern_rule* last_pattern_rule = nullptr;

unsigned num_pattern_rules = 0;
unsigned long pattern_rules_generation = 0;
unsigned max_pattern_targets = 0;
unsigned max_pattern_deps = 0;
unsigned max_pattern_dep_length = 0;

namespace {

// Dependency chains and scripts of rules that were dropped. Scripts may be shared
// with ordinary targets of the same rule line, so both simply live for the whole run
// like every other rule's, kept here so that they stay reachable.
struct retired_parts {
  std::vector<dep_record*> dependencies;
  std::vector<command_script*> scripts;
};

retired_parts& retired() {
  static retired_parts* parts = new retired_parts;  // never destroyed: lives for the run
  return *parts;
}

void retire_parts_of(pattern_rule* rule) {
  if (rule->dependencies) retired().dependencies.push_back(rule->dependencies);
  if (rule->commands) retired().scripts.push_back(rule->commands);
  rule->dependencies = nullptr;
  rule->commands = nullptr;
}

void append_rule(pattern_rule* rule) {
  rule->next = nullptr;
  if (last_pattern_rule)
    last_pattern_rule->next = rule;
  else
    pattern_rules = rule;
  last_pattern_rule = rule;
  ++num_pattern_rules;
  ++pattern_rules_generation;
}

// Two rules are the same when, for some target of the new rule, every target of the
// existing rule equals it, and their dependency names agree to the end of both.
bool same_rule(const pattern_rule* existing, const pattern_rule* rule) {
  bool targets_match = false;
  for (const std::string& t : rule->targets) {
    bool all_equal = true;
    for (const std::string& e : existing->targets)
      if (e != t) {
        all_equal = false;
        break;
      }
    if (all_equal) {
      targets_match = true;
      break;
    }
  }
  if (!targets_match) return false;
  const dep_record* a = existing->dependencies;
  const dep_record* b = rule->dependencies;
  for (; a && b; a = a->next, b = b->next)
    if (a->dep_name() != b->dep_name()) return false;
  return !a && !b;
}

// The dependency names of a dependency text, in text order.
dep_record* parse_dependency_text(const char* text) {
  std::string copy(text);
  char* p = copy.data();
  return name_list_glob(name_list_parse(&p, '\0', name_kind::dependency, true),
                        name_kind::dependency);
}

}  // namespace

int install_pattern_rule(std::vector<std::string> targets,
                         const std::vector<std::size_t>* target_percents, bool terminal,
                         dep_record* dependencies, command_script* commands, bool override) {
  pattern_rule* rule = new pattern_rule;
  rule->targets = std::move(targets);
  rule->dependencies = dependencies;
  rule->commands = commands;
  rule->target_lengths.reserve(rule->targets.size());
  rule->target_suffixes.reserve(rule->targets.size());
  for (std::size_t i = 0; i < rule->targets.size(); ++i) {
    std::string& t = rule->targets[i];
    std::size_t percent;
    if (target_percents) {
      if (i >= target_percents->size())
        internal_error("install_pattern_rule: no %% position for `%s'", t.c_str());
      percent = (*target_percents)[i];
      if (percent >= t.size() || t[percent] != '%')
        internal_error("install_pattern_rule: bad %% position in `%s'", t.c_str());
    } else {
      char* p = find_percent(t.data());
      // find_percent removes quoting backslashes in place.
      t.resize(std::strlen(t.c_str()));
      if (!p) internal_error("install_pattern_rule: target `%s' has no %%", t.c_str());
      percent = static_cast<std::size_t>(p - t.data());
    }
    rule->target_lengths.push_back(static_cast<unsigned>(t.size()));
    rule->target_suffixes.push_back(percent + 1);
  }
  if (!add_pattern_rule(rule, override)) return 0;
  rule->terminal = terminal;
  return 1;
}

int add_pattern_rule(pattern_rule* rule, bool override) {
  rule->terminal = false;
  rule->in_use = false;
  rule->next = nullptr;
  pattern_rule* previous = nullptr;
  for (pattern_rule* r = pattern_rules; r; previous = r, r = r->next) {
    if (!same_rule(r, rule)) continue;
    if (override) {
      retire_parts_of(r);
      free_pattern_rule(r, previous);
      --num_pattern_rules;
      append_rule(rule);
      return 1;
    }
    retire_parts_of(rule);
    free_pattern_rule(rule, nullptr);
    return 0;
  }
  append_rule(rule);
  return 1;
}

void install_table_pattern_rule(const pattern_table_entry& entry, bool terminal) {
  std::vector<std::string> targets{entry.target};
  if (!install_pattern_rule(std::move(targets), nullptr, false,
                            parse_dependency_text(entry.dependencies), nullptr, false))
    return;
  pattern_rule* rule = last_pattern_rule;
  rule->terminal = terminal;
  command_script* script = new command_script;
  script->text = entry.commands;
  rule->commands = script;
}

void free_pattern_rule(pattern_rule* rule, pattern_rule* previous) {
  ++pattern_rules_generation;
  // Without `previous` the rule is the first one, or one that was never linked.
  bool linked = previous ? previous->next == rule : pattern_rules == rule;
  if (previous && !linked) internal_error("free_pattern_rule: rule is not after `previous'");
  if (linked) {
    if (previous)
      previous->next = rule->next;
    else
      pattern_rules = rule->next;
    if (last_pattern_rule == rule) last_pattern_rule = previous;
  }
  delete rule;
}

void convert_suffix_rule(const char* target_suffix, const char* source_suffix,
                         command_script* commands) {
  std::string target;
  std::size_t percent;
  if (target_suffix) {
    target = std::string("%") + target_suffix;
    percent = 0;
  } else {
    target = "(%.o)";
    percent = 1;
  }
  dep_record* deps = source_suffix ? new_dep(std::string("%") + source_suffix) : nullptr;
  std::vector<std::size_t> percents{percent};
  install_pattern_rule({std::move(target)}, &percents, false, deps, commands, false);
}

void convert_suffix_rules() {
  file_record* suffixes = file_lookup(".SUFFIXES");
  if (!suffixes) return;
  std::vector<std::string> names;
  for (dep_record* d = suffixes->dependencies; d; d = d->next) names.push_back(d->dep_name());
  for (const std::string& x : names) {
    convert_suffix_rule(x.c_str(), nullptr, nullptr);
    if (file_record* single = file_lookup(x); single && single->commands)
      convert_suffix_rule("", x.c_str(), single->commands);
    for (const std::string& y : names) {
      if (y == x) continue;
      file_record* f = file_lookup(x + y);
      if (!f || !f->commands) continue;
      if (y == ".a") convert_suffix_rule(nullptr, x.c_str(), f->commands);
      convert_suffix_rule(y.c_str(), x.c_str(), f->commands);
    }
  }
}

void count_pattern_rule_limits() {
  ++pattern_rules_generation;  // dependencies' `directory_missing` flags are set anew
  num_pattern_rules = 0;
  max_pattern_targets = 0;
  max_pattern_deps = 0;
  max_pattern_dep_length = 0;
  pattern_rule* previous = nullptr;
  pattern_rule* next = nullptr;
  for (pattern_rule* rule = pattern_rules; rule; rule = next) {
    next = rule->next;
    ++num_pattern_rules;
    if (rule->targets.size() > max_pattern_targets)
      max_pattern_targets = static_cast<unsigned>(rule->targets.size());
    bool dropped = false;
    unsigned ndeps = 0;
    for (dep_record* d = rule->dependencies; d; d = d->next) {
      ++ndeps;
      const std::string& name = d->dep_name();
      if (name.size() > max_pattern_dep_length)
        max_pattern_dep_length = static_cast<unsigned>(name.size());
      std::size_t slash = name.rfind('/');
      std::size_t percent = slash == std::string::npos ? std::string::npos : name.find('%');
      if (slash != std::string::npos && percent != std::string::npos && percent > slash) {
        std::string dir = slash == 0 ? std::string("/") : name.substr(0, slash);
        d->directory_missing = !directory_file_exists(dir, "");
        if (d->directory_missing && dir[0] == '/') {
          // It can never exist, so the rule can never apply.
          retire_parts_of(rule);
          free_pattern_rule(rule, previous);
          --num_pattern_rules;
          dropped = true;
          break;
        }
      } else {
        d->directory_missing = false;
      }
    }
    if (dropped) continue;
    if (ndeps > max_pattern_deps) max_pattern_deps = ndeps;
    previous = rule;
  }
}

void print_pattern_rules() {
  std::fputs("\n# Implicit Rules\n", stdout);
  unsigned rules = 0;
  unsigned terminal = 0;
  for (pattern_rule* r = pattern_rules; r; r = r->next) {
    ++rules;
    std::fputc('\n', stdout);
    for (std::size_t i = 0; i < r->targets.size(); ++i) {
      std::fputs(r->targets[i].c_str(), stdout);
      if (i + 1 < r->targets.size())
        std::fputc(' ', stdout);
      else
        std::fputs(r->terminal ? "::" : ":", stdout);
    }
    if (r->terminal) ++terminal;
    for (dep_record* d = r->dependencies; d; d = d->next)
      std::printf(" %s", d->dep_name().c_str());
    std::fputc('\n', stdout);
    if (r->commands) print_command_script(r->commands);
  }
  if (rules == 0) {
    std::fputs("\n# No implicit rules.\n", stdout);
  } else {
    std::printf("\n# %u implicit rules, %u", rules, terminal);
    std::printf(" (%.1f%%)", static_cast<double>(terminal) / rules * 100.0);
    std::fputs(" terminal.\n", stdout);
  }
  if (rules != num_pattern_rules)
    report_fatal("BUG: num_pattern_rules wrong!  %u != %u", num_pattern_rules, rules);
}

void pattern_rules_reset() {
  while (pattern_rules) {
    retire_parts_of(pattern_rules);
    free_pattern_rule(pattern_rules, nullptr);
  }
  num_pattern_rules = max_pattern_targets = max_pattern_deps = max_pattern_dep_length = 0;
}

}  // namespace mk
