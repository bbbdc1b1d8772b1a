#include "make/vars.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "make/diagnostics.h"
#include "make/expand.h"
#include "make/filetable.h"
#include "make/functions.h"
#include "make/invoke.h"
#include "make/switches.h"

namespace mk {

// Lives for the whole run, never destroyed (records point into it until exit).
variable_set& global_variable_set = [] () -> variable_set& {
  auto* set = new variable_set(523);
  set->shared = true;
  return *set;
}();
variable_set_list global_set_list{nullptr, &global_variable_set};
variable_set_list* current_set_list = &global_set_list;

namespace {
constexpr unsigned file_set_buckets = 23;
constexpr unsigned scope_set_buckets = 13;

const char* const labels[] = {"default",      "environment",   "makefile",
                              "environment under -e", "command line", "`override' directive",
                              "automatic"};
const char* const words[] = {"default",      "environment", "file", "environment override",
                             "command line", "override",    "automatic"};

bool is_identifier(std::string_view name) {
  if (name.empty()) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!alpha(name[0])) return false;
  for (char c : name.substr(1))
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

// Records of a set in listing order: bucket, then newest first.
std::vector<variable_record*> in_bucket_order(const variable_set* set) {
  std::vector<variable_record*> out;
  out.reserve(set->table.size());
  for (auto& [name, v] : set->table) out.push_back(v);
  unsigned n = set->bucket_count;
  std::sort(out.begin(), out.end(), [n](variable_record* a, variable_record* b) {
    unsigned ba = name_hash(a->name) % n, bb = name_hash(b->name) % n;
    if (ba != bb) return ba < bb;
    return a->sequence > b->sequence;
  });
  return out;
}
}  // namespace

const char* origin_label(variable_origin origin) {
  if (origin > origin_automatic) internal_error("bad variable origin %d", origin);
  return labels[origin];
}

const char* origin_word(variable_origin origin) {
  if (origin > origin_automatic) internal_error("bad variable origin %d", origin);
  return words[origin];
}

variable_record* variable_define_in_set(std::string_view name, std::string_view value,
                                        variable_origin origin, bool recursive,
                                        variable_set* set) {
  if (environment_overrides && origin == origin_environment) origin = origin_environment_override;
  auto it = set->table.find(name);
  if (it != set->table.end()) {
    variable_record* v = it->second;
    if (environment_overrides && v->origin == origin_environment)
      v->origin = origin_environment_override;
    if (origin >= v->origin) {
      // A value being expanded stays readable when $(eval) in it defines the variable
      // anew: its text is kept aside for the rest of the run.
      if (v->expanding) {
        static auto* retired = new std::vector<std::string>;
        std::string fresh(value);
        retired->push_back(std::move(v->value));
        v->value = std::move(fresh);
      } else {
        v->value.assign(value.data(), value.size());
      }
      v->origin = origin;
      v->recursive = recursive;
    }
    return v;
  }
  auto* v = new variable_record;
  v->name.assign(name.data(), name.size());
  v->value.assign(value.data(), value.size());
  v->origin = origin;
  v->recursive = recursive;
  v->sequence = set->next_sequence++;
  set->table.emplace(v->name, v);
  return v;
}

variable_record* variable_define(std::string_view name, std::string_view value,
                                 variable_origin origin, bool recursive) {
  return variable_define_in_set(name, value, origin, recursive, current_set_list->set);
}

variable_record* variable_define_for_file(std::string_view name, std::string_view value,
                                          variable_origin origin, bool recursive,
                                          file_record* file) {
  file_variables_init(file);
  return variable_define_in_set(name, value, origin, recursive, file->variables->set);
}

variable_record* variable_lookup_in_set(std::string_view name, variable_set* set) {
  auto it = set->table.find(name);
  return it == set->table.end() ? nullptr : it->second;
}

variable_record* variable_lookup(std::string_view name) {
  for (variable_set_list* l = current_set_list; l; l = l->next) {
    if (l->set->table.empty()) continue;
    if (variable_record* v = variable_lookup_in_set(name, l->set)) return v;
  }
  return nullptr;
}

namespace {

// The pattern-specific variables: one set per target pattern, in definition order.
struct pattern_variables {
  std::string pattern;
  variable_set* set;
};
std::vector<pattern_variables>& pattern_variable_table() {
  static auto* table = new std::vector<pattern_variables>;
  return *table;
}
// Changes whenever a pattern gets its set: a file's attached pattern sets are then
// looked for again.
unsigned pattern_generation = 0;

// The pattern sets linked into a file's list after its own set.
struct attached_patterns {
  unsigned generation = 0;
  std::vector<variable_set_list*> nodes;
};
std::unordered_map<const file_record*, attached_patterns>& attached_pattern_sets() {
  static auto* attached = new std::unordered_map<const file_record*, attached_patterns>;
  return *attached;
}

// Links the sets of the patterns that match the file after its own set; the last
// node of the file's part of the list.
variable_set_list* attach_pattern_sets(file_record* file) {
  attached_patterns& a = attached_pattern_sets()[file];
  if (a.generation != pattern_generation) {
    for (variable_set_list* n : a.nodes) delete n;
    a.nodes.clear();
    a.generation = pattern_generation;
    struct match {
      std::size_t stem;
      variable_set* set;
    };
    std::vector<match> matches;
    for (const pattern_variables& pv : pattern_variable_table())
      if (pattern_match(pv.pattern.c_str(), nullptr, file->name.c_str()))
        matches.push_back({file->name.size() + 1 - pv.pattern.size(), pv.set});
    std::stable_sort(matches.begin(), matches.end(),
                     [](const match& x, const match& y) { return x.stem < y.stem; });
    variable_set_list* last = file->variables;
    for (const match& m : matches) {
      auto* node = new variable_set_list;
      node->set = m.set;
      last->next = node;
      last = node;
      a.nodes.push_back(node);
    }
  }
  if (a.nodes.empty()) return file->variables;
  file->variables->next = a.nodes.front();
  for (std::size_t i = 0; i + 1 < a.nodes.size(); ++i) a.nodes[i]->next = a.nodes[i + 1];
  return a.nodes.back();
}

}  // namespace

void file_variables_init(file_record* file) {
  if (!file->variables) {
    file->variables = new variable_set_list;
    file->variables->set = new variable_set(file_set_buckets);
  }
  variable_set_list* last = file->variables;
  if (!pattern_variable_table().empty()) last = attach_pattern_sets(file);
  if (file->parent) {
    file_variables_init(file->parent);
    last->next = file->parent->variables;
    last->next->linked = true;
  } else {
    last->next = &global_set_list;
  }
}

void file_variables_release(file_record* file) {
  variable_set_list* own = file->variables;
  if (!own || own->linked || file->merged_into || !own->set || own->set->shared ||
      !own->set->table.empty())
    return;
  auto& attached = attached_pattern_sets();
  auto it = attached.find(file);
  if (it != attached.end()) {
    for (variable_set_list* n : it->second.nodes)
      if (n->linked) return;  // another list goes on through it
    for (variable_set_list* n : it->second.nodes) delete n;
    attached.erase(it);
  }
  delete own->set;
  delete own;
  file->variables = nullptr;
}

void pattern_variables_reset() {
  for (pattern_variables& pv : pattern_variable_table()) delete pv.set;
  pattern_variable_table().clear();
  for (auto& [file, attached] : attached_pattern_sets())
    for (variable_set_list* n : attached.nodes) delete n;
  attached_pattern_sets().clear();
  ++pattern_generation;
}

variable_set* pattern_variable_set(const std::string& pattern) {
  for (pattern_variables& pv : pattern_variable_table())
    if (pv.pattern == pattern) return pv.set;
  auto* set = new variable_set(file_set_buckets);
  set->shared = true;
  pattern_variable_table().push_back({pattern, set});
  ++pattern_generation;
  return set;
}

variable_record* define_specific_variable(std::string_view name, const char* value,
                                          assign_kind kind, variable_origin origin,
                                          variable_set* set, variable_set_list* lookup_list) {
  variable_set_list* saved = current_set_list;
  current_set_list = lookup_list;
  variable_record* v;
  if (kind == assign_append && !variable_lookup_in_set(name, set)) {
    v = variable_define_in_set(name, value, origin, true, set);
    v->append = true;
  } else if (kind == assign_append) {
    // The set's own definition grows, and an append record stays one.
    variable_record* own = variable_lookup_in_set(name, set);
    bool was_append = own->append;
    v = assign_variable(name, value, kind, origin, set);
    if (was_append) {
      v->append = true;
      v->recursive = true;
    }
  } else {
    v = assign_variable(name, value, kind, origin, set);
    if (v && variable_lookup_in_set(name, set) == v) v->append = false;
  }
  current_set_list = saved;
  if (v && origin != origin_override && variable_lookup_in_set(name, set) == v) {
    variable_record* global = variable_lookup_in_set(name, &global_variable_set);
    if (global && (global->origin == origin_command_line ||
                   global->origin == origin_environment_override)) {
      v->value = global->value;
      v->origin = global->origin;
      v->recursive = global->recursive;
      v->append = false;
    }
  }
  return v;
}

void scope_push() {
  auto* node = new variable_set_list;
  node->set = new variable_set(scope_set_buckets);
  node->next = current_set_list;
  current_set_list = node;
}

void scope_pop() {
  variable_set_list* node = current_set_list;
  if (node == &global_set_list) internal_error("scope_pop: no scope pushed");
  current_set_list = node->next;
  delete node->set;
  delete node;
}

void set_list_merge(variable_set_list** into, variable_set_list* from) {
  variable_set_list* to = *into;
  variable_set_list* last = nullptr;
  while (to && from) {
    if (to->set != from->set && !to->set->shared && !from->set->shared) {
      for (auto& [name, v] : from->set->table) {
        if (to->set->table.count(v->name)) {
          delete v;
        } else {
          v->sequence = to->set->next_sequence++;
          to->set->table.emplace(v->name, v);
        }
      }
      from->set->table.clear();
    }
    last = to;
    to = to->next;
    from = from->next;
  }
  if (from) {
    from->linked = true;
    if (last)
      last->next = from;
    else
      *into = from;
  }
}

// The position after a $(...) or ${...} reference starting at p, or p itself when it
// starts none (or the reference is not closed).
const char* past_reference(const char* p) {
  if (p[0] != '$' || (p[1] != '(' && p[1] != '{')) return p;
  char open = p[1], close = open == '(' ? ')' : '}';
  int depth = 0;
  for (const char* q = p + 1; *q; ++q) {
    if (*q == open) ++depth;
    else if (*q == close && --depth == 0) return q + 1;
  }
  return p;
}

// The operator of an assignment at p ("=", ":=", "::=", "+=", "?=", "!="): its kind
// and length, or length 0 when there is none.
std::size_t assignment_operator(const char* p, assign_kind* kind) {
  if (p[0] == '\0') return 0;
  if (p[0] == '=') {
    *kind = assign_recursive;
    return 1;
  }
  if (p[0] == ':' && p[1] == '=') {
    *kind = assign_simple;
    return 2;
  }
  if (p[0] == ':' && p[1] == ':' && p[2] == '=') {
    *kind = assign_simple;
    return 3;
  }
  if (p[1] == '=' && (p[0] == '+' || p[0] == '?' || p[0] == '!')) {
    *kind = p[0] == '+' ? assign_append : p[0] == '?' ? assign_conditional : assign_shell;
    return 2;
  }
  return 0;
}

variable_record* try_assignment(const char* file, unsigned line_number, char* line,
                                variable_origin origin) {
  // "?=", "!=" and "::=" are operators here. Read as the plain "=" or as a rule they
  // would define a variable whose name ends in "?" or "!", or make "=..." a dependency
  // of a double-colon rule: no working makefile can rely on those readings.
  assign_kind kind = assign_recursive;
  char* p = line;
  char* op = nullptr;
  for (;; ++p) {
    char c = *p;
    if (c == '\0' || c == '#') return nullptr;
    // A reference in the name is passed over whole: the "=" or ":" of
    // "$(eval X = 1)" or "$(X:.c=.o)" is none of the line's. (Taken as the line's
    // operator, such a character left "$(" unclosed in the name, an error, or made
    // a rule of a line such as "$(X:a=b) = v", whose dependencies are "=" and "v":
    // no working makefile relies on either.)
    if (const char* after = past_reference(p); after != p) {
      p = const_cast<char*>(after) - 1;
      continue;
    }
    if (std::size_t length = assignment_operator(p, &kind)) {
      op = p;
      p += length;
      break;
    }
    // A colon not starting ":=" or "::=" makes the line a rule.
    if (c == ':') return nullptr;
  }
  char* name_start = skip_blanks(line);
  char* name_end = op;
  while (name_end > name_start && is_blank(name_end[-1])) --name_end;
  char* value = skip_blanks(p);

  char* name = expand_span(name_start, name_end);
  std::size_t name_len = std::strlen(name);
  if (name_len == 0) {
    std::free(name);
    if (file)
      report_fatal_at(file, line_number, "empty variable name");
    report_fatal("empty variable name");
  }
  variable_record* v = assign_variable(std::string_view(name, name_len), value, kind, origin);
  std::free(name);
  return v;
}

variable_record* assign_variable(std::string_view name, const char* value, assign_kind kind,
                                 variable_origin origin, variable_set* set) {
  // Makefile assignments define global variables, also when text read by $(eval)
  // runs inside a $(foreach) or $(call) scope or a target's commands.
  if (!set) set = &global_variable_set;
  switch (kind) {
    case assign_recursive:
      break;
    case assign_simple: {
      char* expanded = expand_allocated(value, nullptr);
      variable_record* v = variable_define_in_set(name, expanded, origin, false, set);
      std::free(expanded);
      return v;
    }
    case assign_conditional:
      if (variable_record* old = variable_lookup(name)) return old;
      break;
    case assign_shell: {
      char* command = expand_allocated(value, nullptr);
      std::string output = shell_command_output(command);
      std::free(command);
      return variable_define_in_set(name, output, origin, true, set);
    }
    case assign_append: {
      variable_record* old = variable_lookup(name);
      if (!old) break;
      if (old->recursive) {
        std::string joined = old->value + " " + value;
        return variable_define_in_set(name, joined, origin, true, set);
      }
      char* expanded = expand_allocated(value, nullptr);
      std::string joined = old->value + " " + expanded;
      std::free(expanded);
      return variable_define_in_set(name, joined, origin, false, set);
    }
  }
  return variable_define_in_set(name, value, origin, true, set);
}

void define_startup_variables() {
  char level[32];
  std::snprintf(level, sizeof level, "%u", makelevel);
  variable_define("MAKELEVEL", level, origin_environment, false)->exported = export_default;
  variable_define("MAKE_VERSION", make_version, origin_default, false)->exported = export_default;

  std::string shell = default_shell(false);
  std::replace(shell.begin(), shell.end(), '\\', '/');
  variable_record* sh = variable_lookup_in_set("SHELL", &global_variable_set);
  if (!sh) sh = variable_define("SHELL", "\\os2\\cmd.exe", origin_default, false);
  sh->value = shell;
  sh->recursive = false;
  sh->exported = export_always;

  variable_define("MAKEFILES", "", origin_default, false)->exported = export_if_set;

  static const char* const letters[] = {"@", "%", "*", "<", "?", "^"};
  for (const char* l : letters) {
    std::string dname = std::string(l) + "D";
    std::string dvalue = std::string("$(patsubst %/,%,$(dir $") + l + "))";
    variable_define(dname, dvalue, origin_automatic, true)->exported = export_default;
  }
  for (const char* l : letters) {
    std::string fname = std::string(l) + "F";
    std::string fvalue = std::string("$(notdir $") + l + ")";
    variable_define(fname, fvalue, origin_automatic, true)->exported = export_default;
  }
}

char** child_environment(file_record* file) {
  variable_set_list* list = &global_set_list;
  if (file) {
    file_variables_init(file);
    list = file->variables;
  }
  // A name defined at several levels counts at the innermost one only; the outer
  // levels are few and small next to the global one, so each name is looked up in the
  // levels before its own.
  std::vector<variable_record*> taken;
  for (variable_set_list* l = list; l; l = l->next) {
    for (auto& [name, v] : l->set->table) {
      bool inner = false;
      for (variable_set_list* before = list; before != l && !inner; before = before->next)
        inner = before->set->table.count(v->name) != 0;
      if (inner || v->name == "MAKELEVEL") continue;
      bool take = false;
      switch (v->exported) {
        case export_never: take = false; break;
        case export_always: take = true; break;
        case export_if_set: take = v->origin != origin_default; break;
        case export_default:
          if (v->origin == origin_default || v->origin == origin_automatic) break;
          if (!export_all_variables && v->origin != origin_environment &&
              v->origin != origin_environment_override && v->origin != origin_command_line)
            break;
          take = is_identifier(v->name);
          break;
      }
      if (take) taken.push_back(v);
    }
  }
  // One block: the pointers, then the "NAME=value" texts they point at.
  std::vector<std::string> expanded(taken.size());
  std::vector<const std::string*> values(taken.size());
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    variable_record* v = taken[i];
    if (v->append) {
      // What the target sees: the definitions the record adds to, and its own text.
      std::string reference = "${" + v->name + "}";
      char* value = expand_allocated(reference.c_str(), file);
      expanded[i] = value;
      std::free(value);
      values[i] = &expanded[i];
    } else if (v->recursive && v->origin != origin_environment && v->origin != origin_environment_override) {
      char* value = expand_allocated(v->value.c_str(), file);
      expanded[i] = value;
      std::free(value);
      values[i] = &expanded[i];
    } else {
      values[i] = &v->value;
    }
    bytes += v->name.size() + 1 + values[i]->size() + 1;
  }
  char level[48];
  int level_length = std::snprintf(level, sizeof level, "MAKELEVEL=%u", makelevel + 1);
  bytes += static_cast<std::size_t>(level_length) + 1;
  std::size_t pointers = (taken.size() + 2) * sizeof(char*);
  auto** env = static_cast<char**>(must_alloc(pointers + bytes));
  char* at = reinterpret_cast<char*>(env) + pointers;
  std::size_t n = 0;
  auto put = [&](std::string_view a, std::string_view b, std::string_view c) {
    env[n++] = at;
    for (std::string_view part : {a, b, c}) {
      std::memcpy(at, part.data(), part.size());
      at += part.size();
    }
    *at++ = '\0';
  };
  for (std::size_t i = 0; i < taken.size(); ++i) put(taken[i]->name, "=", *values[i]);
  put(std::string_view(level, static_cast<std::size_t>(level_length)), "", "");
  env[n] = nullptr;
  return env;
}

void free_environment(char** env) { std::free(env); }

void print_variable(variable_record* v, const char* prefix) {
  std::printf("# %s\n", origin_label(v->origin));
  std::fputs(prefix, stdout);
  if (v->recursive && v->value.find('\n') != std::string::npos) {
    std::printf("define %s\n%s\nendef\n", v->name.c_str(), v->value.c_str());
    return;
  }
  std::printf("%s %s= ", v->name.c_str(), v->append ? "+" : v->recursive ? "" : ":");
  const std::string& val = v->value;
  if (!val.empty() && val.find_first_not_of(" \t") == std::string::npos) {
    std::printf("$(subst ,,%s)", val.c_str());
  } else if (v->recursive) {
    std::fputs(val.c_str(), stdout);
  } else {
    for (char c : val) {
      if (c == '$') std::fputc('$', stdout);
      std::fputc(c, stdout);
    }
  }
  std::fputc('\n', stdout);
}

void print_variable_set(variable_set* set, const char* prefix) {
  std::vector<variable_record*> vars = in_bucket_order(set);
  unsigned longest = 0, run = 0, prev = ~0u;
  for (variable_record* v : vars) {
    unsigned b = name_hash(v->name) % set->bucket_count;
    run = b == prev ? run + 1 : 1;
    prev = b;
    longest = std::max(longest, run);
    print_variable(v, prefix);
  }
  if (vars.empty()) {
    std::fputs("# No variables.\n", stdout);
  } else {
    std::printf("# %u variables in %u hash buckets.\n", static_cast<unsigned>(vars.size()),
                set->bucket_count);
    std::printf("# average of %.1f variables per bucket, max %u in one bucket.\n",
                static_cast<double>(vars.size()) / set->bucket_count, longest);
  }
}

void print_global_variables() {
  std::fputs("\n# Variables\n\n", stdout);
  print_variable_set(&global_variable_set, "");
  if (pattern_variable_table().empty()) return;
  std::fputs("\n# Pattern-specific variable values\n", stdout);
  for (const pattern_variables& pv : pattern_variable_table()) {
    std::printf("\n%s :\n", pv.pattern.c_str());
    print_variable_set(pv.set, "# ");
  }
}

void print_file_variables(file_record* file) {
  if (file->variables && file->variables->set) print_variable_set(file->variables->set, "# ");
}

void variables_reset() {
  for (auto& entry : global_variable_set.table) delete entry.second;
  global_variable_set.table.clear();
  global_variable_set.next_sequence = 0;
  current_set_list = &global_set_list;
  pattern_variables_reset();
}

}  // namespace mk
