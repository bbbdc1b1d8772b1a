#include "make/rulerec.h"

#include <glob.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "make/archive.h"
#include "make/diagnostics.h"
#include "make/dircache.h"
#include "make/expand.h"
#include "make/filetable.h"
#include "make/reader.h"
#include "make/rules.h"
#include "make/scripts.h"
#include "make/startup.h"

namespace mk {

namespace {

bool has_wildcard(std::string_view pattern) {
  for (char c : pattern)
    if (c == '*' || c == '?' || c == '[') return true;
  return false;
}

// Expands one file-name pattern (shell-style *, ? and [...]) through the directory
// cache. A pattern that matches nothing, or has no wildcard, yields itself; a matcher
// failure other than lack of memory keeps the name as it is.
std::vector<std::string> glob_pattern(const std::string& pattern) {
  std::vector<std::string> matches;
  if (!has_wildcard(pattern)) {
    matches.push_back(pattern);
    return matches;
  }
  glob_t g;
  std::memset(&g, 0, sizeof g);
  int r = dir_glob(pattern.c_str(), GLOB_NOCHECK, &g);
  if (r == GLOB_NOSPACE) report_fatal_here("virtual memory exhausted");
  if (r != 0) {
    matches.push_back(pattern);
  } else {
    for (std::size_t i = 0; i < g.gl_pathc; ++i) matches.emplace_back(g.gl_pathv[i]);
  }
  globfree(&g);
  return matches;
}

// Where an archive group opens: the archive part of its opening name, or none.
bool ends_with_close(const std::string& s) { return !s.empty() && s.back() == ')'; }

// Turns runs written "lib(a b c)" into "lib(a)", "lib(b)", "lib(c)"; names in text order.
void archive_groups(std::vector<std::string>& names) {
  std::vector<bool> dropped(names.size(), false);
  // The nearest earlier name containing "(", which may open a group.
  std::size_t last_open = 0;
  bool have_open = false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& closing = names[i];
    bool closes = ends_with_close(closing) && closing.find('(') == std::string::npos;
    if (closes && have_open && names[last_open][0] != '(' &&
        names[last_open].find(')') == std::string::npos) {
      std::size_t open = last_open;
      std::string archive = names[open].substr(0, names[open].find('(') + 1);
      for (std::size_t k = open; k <= i; ++k) {
        std::string& n = names[k];
        if (k == open) {
          if (n.size() == archive.size())
            dropped[k] = true;
          else
            n += ')';
        } else if (k == i) {
          if (n == ")")
            dropped[k] = true;
          else
            n = archive + n;
        } else {
          n = archive + n + ")";
        }
      }
    }
    if (names[i].find('(') != std::string::npos) {
      last_open = i;
      have_open = true;
    }
  }
  std::size_t out = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (dropped[i]) continue;
    if (out != i) names[out] = std::move(names[i]);
    ++out;
  }
  names.resize(out);
}

// The end of a dependency chain, remembered per file so that appending the
// dependencies of many rules for one target stays linear.
struct chain_ends {
  dep_record* head;
  dep_record* tail;
};
std::unordered_map<file_record*, chain_ends>& dependency_tails() {
  static auto* tails = new std::unordered_map<file_record*, chain_ends>;
  return *tails;
}

dep_record* chain_last(dep_record* d) {
  while (d && d->next) d = d->next;
  return d;
}

// Adds deps in front of (or after) the file's dependencies.
void add_dependencies(file_record* f, dep_record* deps, bool in_front) {
  if (!deps) return;
  auto& tails = dependency_tails();
  if (!f->dependencies) {
    // Most targets get their dependencies from one rule: the end is found when a
    // second rule adds to them.
    f->dependencies = deps;
    return;
  }
  auto it = tails.find(f);
  dep_record* tail = nullptr;
  if (it != tails.end() && it->second.head == f->dependencies && it->second.tail &&
      !it->second.tail->next)
    tail = it->second.tail;
  else
    tail = chain_last(f->dependencies);
  if (in_front) {
    dep_record* last = chain_last(deps);
    last->next = f->dependencies;
    f->dependencies = deps;
  } else {
    tail->next = deps;
    tail = chain_last(deps);
  }
  tails[f] = {f->dependencies, tail};
}

std::vector<std::string>& excluded_goals() {
  static std::vector<std::string> names;
  return names;
}

// Whether a target may become the default goal, judged by the suffix list.
bool may_be_default_goal(const std::string& name) {
  for (const std::string& excluded : excluded_goals())
    if (excluded == name) return false;
  if (name[0] == '.' && name.find('/') == std::string::npos) return false;
  file_record* suffixes = file_lookup(".SUFFIXES");
  if (!suffixes) return true;
  for (dep_record* a = suffixes->dependencies; a; a = a->next) {
    const std::string& first = a->dep_name();
    if (first.empty()) continue;
    if (first[0] != '.' && first == name) return false;
    if (name.size() <= first.size() || name.compare(0, first.size(), first) != 0) continue;
    std::string_view rest = std::string_view(name).substr(first.size());
    for (dep_record* b = suffixes->dependencies; b; b = b->next)
      if (b->dep_name() == rest) return false;
  }
  return true;
}

}  // namespace

// Whether `text` holds a `#` that no odd run of backslashes quotes. The text is left as it
// is: a `\#` must reach the later comment cut intact, where it becomes a literal `#`.
static bool has_unquoted_hash(const char* text) {
  for (const char* p = std::strchr(text, '#'); p; p = std::strchr(p + 1, '#')) {
    std::size_t n = 0;
    while (p - n > text && p[-static_cast<std::ptrdiff_t>(n) - 1] == '\\') ++n;
    if (n % 2 == 0) return true;
  }
  return false;
}

char* semicolon_find(char* text) {
  if (has_unquoted_hash(text)) return nullptr;
  return find_unquoted_char(text, ';', false);
}

dep_record* name_list_parse(char** text, char stop, name_kind, bool strip) {
  // The names as views of the text (each one's text stays put once it is found: the
  // quoting backslashes removed later lie after it); reused from call to call.
  static auto* views = new std::vector<std::string_view>;
  views->clear();
  bool any_parenthesis = false;  // archive groups need one
  char* p = *text;
  while (true) {
    while (is_blank(*p)) ++p;
    if (*p == '\0' || (stop != '\0' && *p == stop)) break;
    char* start = p;
    char* end = find_unquoted_char(start, stop, true);
    if (!end) end = start + std::strlen(start);
    std::string_view name(start, static_cast<std::size_t>(end - start));
    if (strip) name = name_without_dot_slash(name);
    if (name.find('(') != std::string_view::npos) any_parenthesis = true;
    views->push_back(name);
    p = end;
  }
  *text = p;
  dep_record* chain = nullptr;
  if (!any_parenthesis) {
    for (std::string_view n : *views) {
      dep_record* d = new_dep(std::string(n));
      d->next = chain;
      chain = d;
    }
    return chain;
  }
  std::vector<std::string> names(views->begin(), views->end());
  archive_groups(names);
  for (std::string& n : names) {
    dep_record* d = new_dep(std::move(n));
    d->next = chain;
    chain = d;
  }
  return chain;
}

dep_record* name_list_glob(dep_record* chain, name_kind) {
  // Back into text order first, seeing on the way whether any name may not be plain:
  // one that begins with ~, ends with ')' or holds a wildcard. When none may, the
  // chain is the result. (Whether a ')' makes an archive member is asked in text
  // order below, where an unsupported one is reported.)
  dep_record* ordered = nullptr;
  bool all_plain = true;
  while (chain) {
    dep_record* next = chain->next;
    chain->next = ordered;
    ordered = chain;
    const std::string& name = chain->name;
    if (all_plain && !name.empty() && (name[0] == '~' || name.back() == ')' || has_wildcard(name)))
      all_plain = false;
    chain = next;
  }
  if (all_plain) return ordered;
  auto plain = [](const std::string& name) {
    return (name.empty() || name[0] != '~') && !has_wildcard(name) && !archive_name_is_member(name);
  };
  dep_record* head = nullptr;
  dep_record** tail = &head;
  auto add = [&](std::string name) {
    dep_record* d = new_dep(std::move(name));
    *tail = d;
    tail = &d->next;
  };
  for (dep_record* d = ordered; d;) {
    // A plain name (no ~, no wildcard, no archive member) stands for itself: its
    // element moves over as it is.
    dep_record* following = d->next;
    if (plain(d->name)) {
      d->next = nullptr;
      *tail = d;
      tail = &d->next;
      d = following;
      continue;
    }
    // Names keep their letter case (the file systems here are case-sensitive).
    std::string name = d->name;
    if (!name.empty() && name[0] == '~') {
      if (std::optional<std::string> expanded = tilde_expand(name)) name = std::move(*expanded);
    }
    std::string pattern = name;
    std::string member;
    bool is_member = archive_name_is_member(name);
    if (is_member) archive_name_split(name, &pattern, &member);
    for (std::string& match : glob_pattern(pattern)) {
      if (is_member) {
        std::vector<std::string> members = archive_member_glob(match.c_str(), member.c_str());
        if (members.empty()) {
          add(match + "(" + member + ")");
        } else {
          for (std::string& m : members) add(std::move(m));
        }
      } else {
        add(std::move(match));
      }
    }
    d->next = nullptr;
    free_dep_chain(d);
    d = following;
  }
  return head;
}

void duplicate_dependencies_remove(dep_record* chain) {
  // A name that is both an order-only and a normal prerequisite is a normal one.
  std::unordered_map<std::string_view, dep_record*> seen;
  dep_record* previous = nullptr;
  for (dep_record* d = chain; d;) {
    dep_record* next = d->next;
    std::string_view name = d->dep_name();
    auto [it, first] = seen.emplace(name, d);
    if (!first) {
      if (!d->order_only) it->second->order_only = false;
      previous->next = next;
      d->next = nullptr;
      free_dep_chain(d);
    } else {
      previous = d;
    }
    d = next;
  }
}

void rule_record(dep_record* targets, const char* pattern, const char* pattern_percent,
                 dep_record* dependencies, unsigned first_command_line,
                 const char* command_text, std::size_t command_length, bool double_colon,
                 const char* file_name, unsigned line_number, bool may_set_default_goal) {
  command_script* commands = nullptr;
  if (command_length > 0) {
    commands = new command_script;
    // Scripts live for the whole run, also when a later rule replaces them (other
    // targets may share them): every one stays listed here.
    static auto* all_scripts = new std::vector<command_script*>;
    all_scripts->push_back(commands);
    commands->file_name = file_name ? file_name : "";
    commands->has_file_name = file_name != nullptr;
    commands->line_number = first_command_line;
    commands->text.assign(command_text, command_length);
    if (!commands->text.empty() && commands->text.back() == '\n') commands->text.pop_back();
  }
// Messages about the rule, at its makefile and line.
#define RULE_FATAL(...) \
  (file_name ? report_fatal_at(file_name, line_number, __VA_ARGS__) : report_fatal(__VA_ARGS__))
#define RULE_ERROR(...) \
  (file_name ? report_error_at(file_name, line_number, __VA_ARGS__) : report_error(__VA_ARGS__))

  std::size_t prefix_length = 0, suffix_length = 0;
  if (pattern) {
    prefix_length = static_cast<std::size_t>(pattern_percent - pattern);
    suffix_length = std::strlen(pattern_percent + 1);
  }

  std::vector<std::string> pattern_targets;
  std::vector<std::size_t> pattern_percents;
  bool implicit = false;
  bool dependencies_given = false;  // the original chain went to a target

  for (dep_record* t = targets; t; t = t->next) {
    std::string name = t->name;
    bool last = t->next == nullptr;
    char* percent = find_percent(name.data());
    if (percent) {
      if (pattern) RULE_FATAL("mixed implicit and static pattern rules");
      implicit = true;
      name.resize(std::strlen(name.c_str()));
      pattern_percents.push_back(static_cast<std::size_t>(percent - name.data()));
      pattern_targets.push_back(std::move(name));
      continue;
    }
    if (implicit) RULE_FATAL("mixed implicit and normal rules");
    name = t->name;

    dep_record* these;
    if (last && !implicit) {
      these = dependencies;
      dependencies_given = true;
    } else {
      these = duplicate_deps(dependencies);
    }

    std::optional<std::string> stem;
    if (pattern) {
      if (!pattern_match(pattern, pattern_percent, name.c_str())) {
        RULE_ERROR("target `%s' doesn't match the target pattern", name.c_str());
        free_dep_chain(these);
        these = nullptr;
      } else {
        stem = name.substr(prefix_length, name.size() - prefix_length - suffix_length);
        // A dependency that the substitution leaves empty (the pattern "%" with an
        // empty stem) names no file and is dropped.
        dep_record** link = &these;
        while (dep_record* d = *link) {
          std::string dep = d->name;
          if (char* p = find_percent(dep.data())) {
            std::size_t at = static_cast<std::size_t>(p - dep.data());
            dep.resize(std::strlen(dep.c_str()));
            std::string replaced = dep.substr(0, at) + *stem + dep.substr(at + 1);
            if (replaced.empty()) {
              *link = d->next;
              d->next = nullptr;
              free_dep_chain(d);
              continue;
            }
            d->name = std::move(replaced);
          }
          link = &d->next;
        }
      }
    }

    file_record* f;
    if (!double_colon) {
      f = file_lookup_or_enter(name);
      if (f->double_colon_head) RULE_FATAL("target file `%s' has both : and :: entries", name.c_str());
      if (commands && f->commands == commands) {
        RULE_ERROR("target `%s' given more than once in the same rule.", name.c_str());
      } else if (commands && f->commands && f->is_target) {
        report_error_at(commands->file_name.c_str(), commands->line_number,
                        "warning: overriding commands for target `%s'", name.c_str());
        if (f->commands->has_file_name)
          report_error_at(f->commands->file_name.c_str(), f->commands->line_number,
                          "warning: ignoring old commands for target `%s'", name.c_str());
        else
          report_error("warning: ignoring old commands for target `%s'", name.c_str());
      }
      f->is_target = true;
      if (f == default_file && !these && !commands) f->commands = nullptr;
      if (commands) f->commands = commands;
      if (f->name == ".SUFFIXES" && !these) {
        free_dep_chain(f->dependencies);
        f->dependencies = nullptr;
        dependency_tails().erase(f);
      } else {
        add_dependencies(f, these, commands != nullptr);
      }
      if (stem) f->stem = stem;
    } else {
      file_record* existing = file_lookup(name);
      if (existing && existing->is_target && !existing->double_colon_head)
        RULE_FATAL("target file `%s' has both : and :: entries", name.c_str());
      f = file_enter(name);
      if (!f->double_colon_head) f->double_colon_head = f;
      f->is_target = true;
      f->dependencies = these;
      f->commands = commands;
    }

    if (!default_goal_file && may_set_default_goal && may_be_default_goal(name))
      default_goal_file = f->double_colon_head ? f->double_colon_head : f;
  }

  if (!pattern_targets.empty()) {
    install_pattern_rule(std::move(pattern_targets), &pattern_percents, double_colon,
                         dependencies, commands, true);
    dependencies_given = true;
  }
  if (!dependencies_given) free_dep_chain(dependencies);
  free_dep_chain(targets);
}
#undef RULE_FATAL
#undef RULE_ERROR

void exclude_from_default_goal(const std::string& name) { excluded_goals().push_back(name); }

}  // namespace mk
