#include "make/implicit.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "make/archive.h"
#include "make/diagnostics.h"
#include "make/dircache.h"
#include "make/filetable.h"
#include "make/rules.h"
#include "make/searchpath.h"
#include "make/switches.h"

namespace mk {

namespace {

void debug_line(unsigned depth, const char* fmt, ...) MK_PRINTF(2, 3);

void debug_line(unsigned depth, const char* fmt, ...) {
  print_spaces(depth);
  va_list args;
  va_start(args, fmt);
  std::vprintf(fmt, args);
  va_end(args);
  std::fflush(stdout);
}

bool is_match_anything(const std::string& target) { return target.size() == 1 && target[0] == '%'; }

bool has_match_anything_target(const pattern_rule* rule) {
  for (const std::string& t : rule->targets)
    if (is_match_anything(t)) return true;
  return false;
}

struct candidate {
  pattern_rule* rule;
  std::size_t target;     // index of the matching target pattern
  bool without_directory; // matched against the name without its directory
  bool dropped = false;
};

// What was found for one dependency of the rule being tried.
struct found_dependency {
  std::string name;
  file_record* intermediate = nullptr;  // a scratch record holding the rule found for it
  std::string intermediate_pattern;     // the target pattern that the intermediate matched
};

file_record* lookup_or_enter(const std::string& name) {
  file_record* f = file_lookup(name);
  return f ? f : file_enter(name);
}

void free_scratch(file_record* scratch) {
  free_dep_chain(scratch->dependencies);
  free_dep_chain(scratch->also_makes);
  delete scratch;
}

void free_found(std::vector<found_dependency>& found) {
  for (found_dependency& d : found)
    if (d.intermediate) free_scratch(d.intermediate);
  found.clear();
}

// Where the stem of `target` lies in `name`, with the directory part (dir_length
// characters, the last "/" included) removed when without_directory is set.
// False when the name does not match the pattern.
bool stem_of(std::string_view name, const pattern_rule* rule, std::size_t index,
             bool without_directory, std::size_t dir_length, std::size_t* stem_start,
             std::size_t* stem_length) {
  const std::string& target = rule->targets[index];
  std::size_t target_length = rule->target_lengths[index];
  if (target_length > name.size()) return false;
  std::size_t suffix = rule->target_suffixes[index];  // offset just after the %
  std::size_t prefix_length = suffix - 1;
  std::size_t start = prefix_length;
  std::size_t length = name.size() - target_length + 1;
  std::string_view prefix(target.data(), prefix_length);
  if (without_directory) {
    if (length < dir_length) return false;
    start += dir_length;
    length -= dir_length;
    if (name.substr(dir_length, prefix_length) != prefix) return false;
  } else {
    if (name.substr(0, prefix_length) != prefix) return false;
  }
  std::string_view target_suffix(target.data() + suffix, target_length - suffix);
  if (name.substr(start + length) != target_suffix) return false;
  *stem_start = start;
  *stem_length = length;
  return true;
}

}  // namespace

bool find_implicit_rule(file_record* file, unsigned depth) {
  if (debug) debug_line(depth, "Looking for an implicit rule for `%s'.\n", file->name.c_str());
  if (pattern_search(file, false, depth, 0)) return true;
  if (archive_name_is_member(file->name)) {
    if (debug)
      debug_line(depth, "Looking for archive-member implicit rule for `%s'.\n",
                 file->name.c_str());
    return pattern_search(file, true, depth, 0);
  }
  return false;
}

bool pattern_search(file_record* file, bool archive, unsigned depth, unsigned recursions) {
  // The name to match; for the archive form, the member part "(...)".
  std::string full_name = file->name;
  std::string_view name = full_name;
  if (archive) {
    std::size_t paren = name.find('(');
    if (paren != std::string_view::npos) name = name.substr(paren);
  }
  // The directory part, up to and including the last "/".
  std::size_t dir_length = 0;
  bool has_directory = false;
  if (!archive && !archive_name_is_member(full_name)) {
    std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos && slash + 1 < name.size()) {
      has_directory = true;
      dir_length = slash + 1;
    }
  }
  std::string_view directory = name.substr(0, dir_length);

  // Collect the candidates.
  std::vector<candidate> candidates;
  candidates.reserve(static_cast<std::size_t>(num_pattern_rules) * max_pattern_targets);
  bool specific_rule_matched = false;
  for (pattern_rule* rule = pattern_rules; rule; rule = rule->next) {
    // Rules with dependencies but no commands only cancel others.
    if (rule->dependencies && !rule->commands) continue;
    if (rule->in_use) {
      if (debug) debug_line(depth, "Avoiding implicit rule recursion.\n");
      continue;
    }
    for (std::size_t i = 0; i < rule->targets.size(); ++i) {
      const std::string& target = rule->targets[i];
      if (recursions > 0 && is_match_anything(target) && !rule->terminal) continue;
      bool without_directory = has_directory && target.find('/') == std::string::npos;
      std::size_t stem_start, stem_length;
      if (!stem_of(name, rule, i, without_directory, dir_length, &stem_start, &stem_length))
        continue;
      if (!is_match_anything(target)) specific_rule_matched = true;
      // Rules made from single suffixes keep match-anything rules away and nothing more.
      if (!rule->dependencies && !rule->commands) continue;
      candidates.push_back({rule, i, without_directory});
    }
  }

  if (specific_rule_matched)
    for (candidate& c : candidates)
      if (!c.rule->terminal && has_match_anything_target(c.rule)) c.dropped = true;

  candidate* chosen = nullptr;
  std::string stem;
  std::vector<found_dependency> found;
  for (int pass = 0; pass < 2 && !chosen; ++pass) {
    bool intermediates_allowed = pass == 1;
    for (candidate& c : candidates) {
      if (c.dropped) continue;
      pattern_rule* rule = c.rule;
      if (intermediates_allowed && rule->terminal) continue;
      rule->in_use = true;
      std::size_t stem_start = 0, stem_length = 0;
      stem_of(name, rule, c.target, c.without_directory, dir_length, &stem_start, &stem_length);
      stem.assign(name.substr(stem_start, stem_length));
      if (debug)
        debug_line(depth, "Trying pattern rule with stem `%.*s'.\n",
                   static_cast<int>(stem.size()), stem.c_str());
      bool all_found = true;
      for (dep_record* d = rule->dependencies; d; d = d->next) {
        const std::string& pattern = d->dep_name();
        std::size_t percent = pattern.find('%');
        const char* kind = percent == std::string::npos ? "rule" : "implicit";
        found_dependency dep;
        if (percent == std::string::npos) {
          dep.name = pattern;
        } else {
          if (c.without_directory) dep.name.assign(directory);
          dep.name.append(pattern, 0, percent);
          dep.name += stem;
          dep.name.append(pattern, percent + 1, std::string::npos);
        }
        if (file_is_impossible(dep.name)) {
          if (debug)
            debug_line(depth, "Rejecting impossible %s dependency `%s'.\n", kind,
                       dep.name.c_str());
          c.dropped = true;
          all_found = false;
          break;
        }
        if (debug) debug_line(depth, "Trying %s dependency `%s'.\n", kind, dep.name.c_str());
        if ((!d->changed || c.without_directory) &&
            (file_lookup(dep.name) || file_exists(dep.name))) {
          found.push_back(std::move(dep));
          continue;
        }
        std::string searched = dep.name;
        if (vpath_search(searched, nullptr)) {
          if (debug) debug_line(depth, "Found dependency as `%s'.%s\n", searched.c_str(), "");
          dep.name = std::move(searched);
          found.push_back(std::move(dep));
          continue;
        }
        if (!intermediates_allowed) {
          all_found = false;
          break;
        }
        if (debug)
          debug_line(depth, "Looking for a rule with %s file `%s'.\n", "intermediate",
                     dep.name.c_str());
        file_record* scratch = new file_record;
        scratch->name = dep.name;
        if (pattern_search(scratch, false, depth + 1, recursions + 1)) {
          dep.intermediate_pattern = scratch->name;
          scratch->name = dep.name;
          dep.intermediate = scratch;
          found.push_back(std::move(dep));
          continue;
        }
        free_scratch(scratch);
        file_mark_impossible(dep.name);
        all_found = false;
        break;
      }
      rule->in_use = false;
      if (all_found) {
        chosen = &c;
        break;
      }
      free_found(found);
    }
  }
  if (!chosen) return false;

  pattern_rule* rule = chosen->rule;
  bool nested = recursions > 0;
  // The caller uses the matching target pattern as the intermediate's pattern.
  if (nested) file->name = rule->targets[chosen->target];

  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    found_dependency& dep = *it;
    bool is_intermediate = dep.intermediate != nullptr;
    if (is_intermediate) {
      file_record* scratch = dep.intermediate;
      file_record* imf = lookup_or_enter(dep.name);
      imf->dependencies = scratch->dependencies;
      imf->commands = scratch->commands;
      imf->stem = scratch->stem;
      scratch->dependencies = nullptr;
      if (file_record* p = file_lookup(dep.intermediate_pattern); p && p->precious)
        imf->precious = true;
      imf->intermediate = true;
      imf->implicit_searched = true;
      for (dep_record* d = imf->dependencies; d; d = d->next) {
        if (!d->file) {
          d->file = lookup_or_enter(d->name);
          d->name.clear();
        }
        // A dependency of a terminal rule is not searched for implicitly.
        if (d->changed) d->file->implicit_searched = true;
        d->changed = 0;
      }
      free_scratch(scratch);
      dep.intermediate = nullptr;
    }
    dep_record* d;
    if (nested) {
      d = new_dep(dep.name);
    } else {
      d = new_dep(std::string(), lookup_or_enter(dep.name));
    }
    if (rule->terminal && !is_intermediate) {
      if (nested)
        d->changed = 1;
      else
        d->file->implicit_searched = true;
    }
    d->next = file->dependencies;
    file->dependencies = d;
  }

  file->stem = chosen->without_directory ? std::string(directory) + stem : stem;
  file->commands = rule->commands;

  if (rule->targets.size() > 1) {
    for (std::size_t i = 0; i < rule->targets.size(); ++i) {
      if (i == chosen->target) continue;
      const std::string& t = rule->targets[i];
      std::size_t suffix = rule->target_suffixes[i];
      std::string also = t.substr(0, suffix - 1) + stem + t.substr(suffix);
      dep_record* d = new_dep(std::string(), lookup_or_enter(also));
      d->next = file->also_makes;
      file->also_makes = d;
    }
  }
  return true;
}

}  // namespace mk
