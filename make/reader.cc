// Reading makefiles: which makefiles, logical lines, the directives and conditionals,
// define blocks, include, and rule lines with their command lines.
//
// A NUL byte anywhere in a physical line gives the warning "NUL character seen; rest
// of line ignored" and ends the logical line there; the rest of that physical line is
// skipped. `~` and `~user` are looked up in the system's user database; when it has
// no answer the name stays as written.
#include "make/reader.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "make/diagnostics.h"
#include "make/dircache.h"
#include "make/expand.h"
#include "make/filetable.h"
#include "make/prefetch.h"
#include "make/rulerec.h"
#include "make/searchpath.h"
#include "make/switches.h"
#include "make/vars.h"
#include "platform/files.h"
#include "platform/identity.h"

namespace mk {

dep_record* makefiles_read = nullptr;
std::vector<std::string> include_directory_list;
std::size_t include_directory_max_length = 0;

namespace {

// The time of each makefile as it was read (taken from the open file), for the check
// whether it is to be remade.
std::unordered_map<const file_record*, file_time> makefile_read_times;

// The makefiles being read, outermost first. A makefile that is on it already (one
// that includes itself, directly or through others) would be read without end, and
// includes nest at most max_include_depth deep: either is fatal, with the chain of
// includes in the message, before any of the repeated reading happens.
constexpr std::size_t max_include_depth = 200;
std::vector<std::string> include_chain;

// "a.mk -> b.mk -> a.mk": the chain from `from` on, then `name`; a long chain shows its
// first and last few names.
std::string include_chain_text(std::size_t from, const std::string& name) {
  std::string text;
  std::size_t n = include_chain.size();
  for (std::size_t i = from; i < n; ++i) {
    if (n - from > 8 && i == from + 3) {
      text += "... -> ";
      i = n - 3;
    }
    text += include_chain[i];
    text += " -> ";
  }
  return text + name;
}

// The open conditionals of one makefile.
struct conditional_stack {
  unsigned depth = 0;
  std::vector<unsigned char> ignoring;
  std::vector<unsigned char> seen_else;

  bool any_ignoring() const {
    for (unsigned i = 0; i < depth; ++i)
      if (ignoring[i]) return true;
    return false;
  }
  void push(bool ignore) {
    if (depth == ignoring.size()) {
      ignoring.resize(depth + 5);
      seen_else.resize(depth + 5);
    }
    ignoring[depth] = ignore;
    seen_else[depth] = 0;
    ++depth;
  }
};

conditional_stack top_level_conditionals;
conditional_stack* conditionals = &top_level_conditionals;

// The state of one makefile being read.
struct reader_state {
  const char* file_name = nullptr;  // as recorded in the file table
  makefile_source source;
  unsigned lines_read = 0;   // physical lines consumed so far
  unsigned fixed_line = 0;   // text given to $(eval): every line is reported at this one

  // The number of the next line, and of the last one read, as messages give them.
  unsigned next_line() const { return fixed_line ? fixed_line : lines_read + 1; }
  unsigned last_line() const { return fixed_line ? fixed_line : lines_read; }
  unsigned flags = 0;
  bool ignoring = false;     // lines are being skipped by a conditional
  bool in_ignored_define = false;
  bool no_targets = false;   // the last rule line had nothing before its colon

  // The pending rule.
  bool rule_pending = false;
  dep_record* targets = nullptr;
  std::optional<std::string> pattern;
  std::size_t pattern_percent = 0;
  dep_record* dependencies = nullptr;
  bool double_colon = false;
  std::string commands;
  unsigned commands_line = 0;
  unsigned rule_line_number = 0;

  // Working copies of the line being classified, kept from line to line.
  std::string line_copy;
  std::string rule_work;
  std::string rule_text;
  std::vector<std::string_view> plain_names;  // the names of a plain rule line
};

// A keyword at the start of p, followed by a blank or the end: the text after it.
char* keyword(char* p, const char* word) {
  if (*p != *word) return nullptr;
  std::size_t n = std::strlen(word);
  if (std::strncmp(p, word, n) != 0) return nullptr;
  char c = p[n];
  if (c != '\0' && c != ' ' && c != '\t') return nullptr;
  return p + n;
}

void finish_rule(reader_state& st) {
  if (st.rule_pending) {
    const char* pattern = st.pattern ? st.pattern->c_str() : nullptr;
    const char* percent = st.pattern ? pattern + st.pattern_percent : nullptr;
    rule_record(st.targets, pattern, percent, st.dependencies, st.commands_line,
                st.commands.data(), st.commands.size(), st.double_colon, st.file_name,
                st.rule_line_number, !(st.flags & read_flag_no_default_goal));
  }
  st.rule_pending = false;
  st.targets = nullptr;
  st.dependencies = nullptr;
  st.pattern.reset();
  st.commands.clear();
  st.commands_line = 0;
}

// The keyword of a conditional that opens a level, and the text after it.
const char* opening_keyword(char* p, char** arg) {
  for (const char* kw : {"ifdef", "ifndef", "ifeq", "ifneq"})
    if ((*arg = keyword(p, kw))) return kw;
  return nullptr;
}

// Whether the block after an opening conditional is read: 1 yes, 0 no, -1 bad syntax.
int condition_holds(const char* kw, char* arg, const char* file, unsigned line) {
  arg = skip_blanks(arg);
  if (kw[2] == 'd' || (kw[2] == 'n' && kw[3] == 'd')) {
    // ifdef / ifndef: one word, taken literally as a variable name.
    char* end = token_end(arg);
    if (*skip_blanks(end)) return -1;
    variable_record* v = variable_lookup(std::string_view(arg, static_cast<std::size_t>(end - arg)));
    bool defined = v && !v->value.empty();
    return kw[2] == 'd' ? defined : !defined;
  }
  const char *a_start, *a_end, *b_start, *b_end;
  char* after;
  if (*arg == '(') {
    int depth = 0;
    char* q = arg + 1;
    for (; *q; ++q) {
      if (*q == '(') ++depth;
      else if (*q == ')') --depth;
      else if (*q == ',' && depth == 0) break;
    }
    if (*q != ',') return -1;
    a_start = arg + 1;
    a_end = q;
    q = skip_blanks(q + 1);
    b_start = q;
    depth = 0;
    for (; *q; ++q) {
      if (*q == '(') {
        ++depth;
      } else if (*q == ')') {
        if (depth == 0) break;
        --depth;
      }
    }
    if (*q != ')') return -1;
    b_end = q;
    after = q + 1;
  } else if (*arg == '"' || *arg == '\'') {
    char* close = std::strchr(arg + 1, *arg);
    if (!close) return -1;
    a_start = arg + 1;
    a_end = close;
    char* q = skip_blanks(close + 1);
    if (*q != '"' && *q != '\'') return -1;
    char* close2 = std::strchr(q + 1, *q);
    if (!close2) return -1;
    b_start = q + 1;
    b_end = close2;
    after = close2 + 1;
  } else {
    return -1;
  }
  if (*skip_blanks(after)) report_error_at(file, line, "Extraneous text after `%s' directive", kw);
  char* a = expand_span(a_start, a_end);
  char* b = expand_span(b_start, b_end);
  bool equal = std::strcmp(a, b) == 0;
  std::free(a);
  std::free(b);
  return kw[2] == 'e' ? equal : !equal;
}

// The states of a level of the conditional stack (its `ignoring` entry).
constexpr unsigned char level_reading = 0;   // this branch is read
constexpr unsigned char level_waiting = 1;   // skipped; a later branch may be read
constexpr unsigned char level_done = 2;      // skipped; no later branch is read

// Opens a level for ifdef/ifndef/ifeq/ifneq, or handles else/endif. The result is
// 1 when lines are now being ignored, 0 when not, -1 for bad syntax.
//
// "else ifeq ..." (or ifneq, ifdef, ifndef) continues the same level: only the first
// branch whose condition holds is read, and one endif closes the chain. (Read as a
// plain else, the text after it was reported as extraneous: no working makefile
// relies on that.) Other text after else keeps that message.
int conditional_line(char* p, const char* file, unsigned line) {
  const char* kw;
  char* arg;
  if ((arg = keyword(p, "else"))) kw = "else";
  else if ((arg = keyword(p, "endif"))) kw = "endif";
  else if (!(kw = opening_keyword(p, &arg))) return -1;
  arg = skip_blanks(arg);
  conditional_stack& cs = *conditionals;

  if (kw[0] == 'e') {
    char* chained_arg = nullptr;
    const char* chained = kw[1] == 'l' ? opening_keyword(arg, &chained_arg) : nullptr;
    if (*arg && !chained) report_error_at(file, line, "Extraneous text after `%s' directive", kw);
    if (cs.depth == 0) report_fatal_at(file, line, "extraneous `%s'", kw);
    unsigned top = cs.depth - 1;
    if (kw[1] == 'n') {
      --cs.depth;
    } else {
      if (cs.seen_else[top]) report_fatal_at(file, line, "only one `else' per conditional");
      unsigned char& state = cs.ignoring[top];
      if (state == level_reading) {
        state = level_done;
      } else if (state == level_waiting) {
        if (!chained) {
          state = level_reading;
        } else {
          int holds = condition_holds(chained, chained_arg, file, line);
          if (holds < 0) return -1;
          state = holds ? level_reading : level_waiting;
        }
      }
      if (!chained) cs.seen_else[top] = 1;
    }
    return cs.any_ignoring() ? 1 : 0;
  }

  bool outer_ignoring = cs.any_ignoring();
  cs.push(outer_ignoring);
  if (outer_ignoring) {
    cs.ignoring[cs.depth - 1] = level_done;
    return 1;
  }
  int holds = condition_holds(kw, arg, file, line);
  if (holds < 0) return -1;
  cs.ignoring[cs.depth - 1] = holds ? level_reading : level_waiting;
  return cs.any_ignoring() ? 1 : 0;
}

// Reads the body of a define block up to its endef and defines the variable.
//
// "define NAME =" (also ":=", "::=", "+=", "?=", "!=") gives the block that flavour.
// (Before, the operator became part of the name, as in a variable "NAME =", which no
// working makefile relies on.)
void define_block_read(reader_state& st, const char* name_text, variable_origin origin) {
  std::string name = expand_text(name_text);
  assign_kind kind = assign_recursive;
  bool with_operator = false;
  for (const char* op : {"::=", ":=", "+=", "?=", "!=", "="}) {
    std::size_t n = std::strlen(op);
    if (name.size() >= n && name.compare(name.size() - n, n, op) == 0) {
      assignment_operator(op, &kind);
      with_operator = true;
      std::size_t end = name.size() - n;
      while (end > 0 && is_blank(name[end - 1])) --end;
      name.erase(end);
      break;
    }
  }
  std::string value;
  std::string line;
  bool first = true;
  while (true) {
    unsigned line_no = st.next_line();
    unsigned n = logical_line_read(line, st.source, st.file_name, line_no);
    if (n == 0) break;
    st.lines_read += n;
    reading_line = line_no;
    join_continued_lines(line.data());
    line.resize(std::strlen(line.c_str()));
    char* p = line.data();
    while (is_blank(*p)) ++p;
    if (char* rest = keyword(p, "endef")) {
      rest = skip_blanks(rest);
      if (*rest && *rest != '#')
        report_error_at(st.file_name, line_no, "Extraneous text after `endef' directive");
      if (!with_operator) {
        variable_define_in_set(name, value, origin, true, &global_variable_set);
      } else {
        if (name.empty()) report_fatal_at(st.file_name, line_no, "empty variable name");
        assign_variable(name, value.c_str(), kind, origin);
      }
      return;
    }
    if (!first) value += '\n';
    value += line;
    first = false;
  }
  report_fatal_at(st.file_name, st.last_line(), "missing `endef', unterminated `define'");
}

// A variable named by export/unexport, created empty when it does not exist.
variable_record* variable_for_export(std::string_view name) {
  variable_record* v = variable_lookup(name);
  if (!v) v = variable_define_in_set(name, "", origin_file, false, &global_variable_set);
  return v;
}

void read_contents(reader_state& st);

// Reads a makefile given by its name; `text` is its contents when they are known, and
// `ahead` what reading the file by that name gave when a helper read it already.
int read_makefile(std::string name, unsigned flags, const std::string* text,
                  included_text* ahead = nullptr) {
  if (debug) {
    std::printf("Reading makefile `%s'", name.c_str());
    if (flags & read_flag_no_default_goal) std::fputs(" (no default goal)", stdout);
    if (flags & read_flag_search_path) std::fputs(" (search path)", stdout);
    if (flags & read_flag_dont_care) std::fputs(" (don't care)", stdout);
    if (flags & read_flag_no_tilde) std::fputs(" (no ~ expansion)", stdout);
    std::fputs("...\n", stdout);
    std::fflush(stdout);
  }
  if (!(flags & read_flag_no_tilde) && !name.empty() && name[0] == '~') {
    if (std::optional<std::string> expanded = tilde_expand(name)) name = std::move(*expanded);
  }

  reader_state st;
  st.flags = flags;
  int err = 0;
  // The time of the file as it was read, kept for the remaking of the makefiles so
  // that it is not looked up once more.
  file_time read_time = time_not_looked_up;
  if (name.empty()) {
    errno = ENOENT;
    return 0;
  }
  if (text) {
    st.source.text = *text;
    platform::text_mode_convert(st.source.text);
  } else {
    if (ahead) {
      err = ahead->error;
      st.source.text.swap(ahead->text);
      read_time = ahead->time;
    } else {
      err = platform::read_text_file(name.c_str(), st.source.text, &read_time);
    }
    // A directory opens but cannot be read: a read error, not a missing file.
    if (err == EISDIR) {
      errno = err;
      report_system_fatal(name.c_str());
    }
    if (err && (flags & read_flag_search_path) && name[0] != '/') {
      for (const std::string& dir : include_directory_list) {
        std::string candidate = dir + "/" + name;
        if (platform::read_text_file(candidate.c_str(), st.source.text, &read_time) == 0) {
          name = std::move(candidate);
          err = 0;
          break;
        }
      }
    }
  }

  bool made;
  file_record* f = file_lookup_or_enter(name, &made);
  if (made && (flags & read_flag_dont_care)) f->dont_care = true;
  if (!err && read_time != time_not_looked_up) makefile_read_times[f] = read_time;
  dep_record* d = new_dep("", f);
  d->read_flags = flags;
  d->next = makefiles_read;
  makefiles_read = d;

  if (err) {
    errno = err;
    return 0;
  }

  for (std::size_t i = 0; i < include_chain.size(); ++i)
    if (include_chain[i] == f->name)
      report_fatal_here("makefile `%s' includes itself: %s", f->name.c_str(),
                        include_chain_text(i, f->name).c_str());
  if (include_chain.size() >= max_include_depth)
    report_fatal_here("makefiles nested more than %zu deep: %s", max_include_depth,
                      include_chain_text(0, f->name).c_str());

  // MAKEFILE_LIST: every makefile read so far, in order.
  {
    std::string_view list_name = "MAKEFILE_LIST";
    variable_record* list = variable_lookup_in_set(list_name, &global_variable_set);
    if (list && list->origin == origin_file && !list->expanding) {
      // Appended in place: a project reads thousands of dependency files.
      if (!list->value.empty()) list->value += ' ';
      list->value += f->name;
      list->recursive = false;
    } else {
      std::string value = list && !list->value.empty() ? list->value + " " + f->name : f->name;
      variable_define_in_set(list_name, value, origin_file, false, &global_variable_set);
    }
  }

  const char* saved_name = reading_file_name;
  unsigned saved_line = reading_line;
  st.file_name = f->name.c_str();
  reading_file_name = st.file_name;
  include_chain.push_back(f->name);
  read_contents(st);
  include_chain.pop_back();
  reading_file_name = saved_name;
  reading_line = saved_line;
  return 1;
}

// Whether the colon at `colon` (not quoted) ends the target pattern of a static
// pattern rule whose pattern part starts at `start`.
bool static_pattern_colon(const char* start, const char* colon) {
  char after = colon[1];
  const char* word = colon;
  while (word > start && !is_blank(word[-1])) --word;
  // A drive letter.
  if (colon - word == 1 && std::isalpha(static_cast<unsigned char>(*word)) &&
      (after == '/' || after == '\\'))
    return false;
  if (after == '\0' || after == ';' || std::isspace(static_cast<unsigned char>(after))) return true;
  for (const char* c = word; c < colon; ++c)
    if (*c == '%') return true;
  return false;
}

// A rule line whose text after the colon is an assignment ("t1 t2: V = x", with
// "override" or "export" allowed before V) defines V for those targets only, or for
// every target a pattern target matches. Whether the line is one is decided on its
// unexpanded text, so that the value is kept as written (a ';' in it included).
// (Read as a rule, such a line made dependencies named "=" or "V=x": no working
// makefile relies on that.) True when the line was such a definition.
bool target_variable_line(reader_state& st, const std::string& raw, unsigned line_no) {
  if (raw.find('=') == std::string::npos) return false;  // most rule lines
  std::string text = raw;
  join_continued_lines(text.data());
  text.resize(std::strlen(text.c_str()));
  strip_comment(text.data());
  text.resize(std::strlen(text.c_str()));
  const char* start = text.c_str();

  // The rule's colon: as the rule line reads it, one at the start of a name or followed
  // by a blank, the end, ':' or ';' (so a drive letter stays in its name).
  const char* colon = nullptr;
  for (const char* p = start; *p;) {
    if (const char* after = past_reference(p); after != p) {
      p = after;
      continue;
    }
    if (*p == '\\' && p[1]) {
      p += 2;
      continue;
    }
    if (*p == ':' &&
        (p == start || is_blank(p[-1]) || !p[1] || is_blank(p[1]) || p[1] == ':' || p[1] == ';')) {
      colon = p;
      break;
    }
    ++p;
  }
  if (!colon) return false;
  const char* p = colon + 1;
  if (*p == ':') ++p;
  p = skip_blanks(const_cast<char*>(p));

  variable_origin origin = origin_file;
  bool exported = false;
  for (int i = 0; i < 2; ++i) {
    if (char* after = keyword(const_cast<char*>(p), "override"); after && origin != origin_override) {
      origin = origin_override;
      p = skip_blanks(after);
    } else if (char* after2 = keyword(const_cast<char*>(p), "export"); after2 && !exported) {
      exported = true;
      p = skip_blanks(after2);
    }
  }
  // The variable's name: one word, up to a blank or the operator.
  const char* name_start = p;
  assign_kind kind = assign_recursive;
  std::size_t op_length = 0;
  while (*p && !is_blank(*p)) {
    if (const char* after = past_reference(p); after != p) {
      p = after;
      continue;
    }
    if (*p == ';' || *p == '#') return false;
    if ((op_length = assignment_operator(p, &kind)) != 0) break;
    ++p;
  }
  const char* name_end = p;
  if (name_end == name_start) return false;
  if (!op_length) {
    p = skip_blanks(const_cast<char*>(p));
    op_length = assignment_operator(p, &kind);
    if (!op_length) return false;
  }
  std::string value = skip_blanks(const_cast<char*>(p + op_length));
  char* name = expand_span(name_start, name_end);
  std::string var_name = name;
  std::free(name);
  if (var_name.empty()) report_fatal_at(st.file_name, line_no, "empty variable name");

  std::string targets_text(start, static_cast<std::size_t>(colon - start));
  targets_text = expand_text(targets_text.c_str());
  char* t = targets_text.data();
  dep_record* targets = name_list_glob(name_list_parse(&t, '\0', name_kind::name, true), name_kind::name);
  if (!targets) return false;
  for (dep_record* d = targets; d; d = d->next) {
    std::string target = d->name;
    variable_set* set;
    variable_set_list* lookup;
    variable_set_list pattern_list;
    if (find_percent(target.data())) {
      target.resize(std::strlen(target.c_str()));
      set = pattern_variable_set(target);
      pattern_list = {&global_set_list, set};
      lookup = &pattern_list;
    } else {
      file_record* f = file_lookup_or_enter(target);
      file_variables_init(f);
      set = f->variables->set;
      lookup = f->variables;
    }
    variable_record* v = define_specific_variable(var_name, value.c_str(), kind, origin, set, lookup);
    if (v && exported) v->exported = export_always;
  }
  free_dep_chain(targets);
  return true;
}

// The text of the rule line `raw` joined, expanded and without its comment, in
// st.rule_text; the commands after its ';' (before or after expansion) cut off into
// *command, *has_semicolon then set.
char* rule_line_text(reader_state& st, const std::string& raw, std::string* command,
                     bool* has_semicolon) {
  std::string& work = st.rule_work;
  work.assign(raw);
  if (char* semi = semicolon_find(work.data())) {
    *has_semicolon = true;
    *command = semi + 1;
    *semi = '\0';
  } else if (std::strlen(work.data()) != raw.size()) {
    // The search dropped the backslash of a `\;`: put it back, or the search in the
    // expanded text below would take that `;` for the start of the commands.
    work.assign(raw);
  }
  join_continued_lines(work.data());
  std::string& text = st.rule_text;
  text.assign(expand_text(work.c_str()));
  // The comment is cut once: a second cut would end the text at a `#` that `\#` left.
  strip_comment(text.data());
  if (!*has_semicolon) {
    if (char* semi = find_unquoted_char(text.data(), ';', false)) {
      *has_semicolon = true;
      *command = semi + 1;
      *semi = '\0';
    }
  }
  return text.data();
}

// A static pattern: a second colon followed by white space, the end of the line
// (a ';' has been cut off already) or the dependency pattern itself, as in
// "objs: %.o:%.c". A single letter before a colon that is followed by '/' or '\\'
// is a drive letter ("x: c:/inc/y.h" has one dependency), and a colon followed by
// other text starts a pattern only after a target pattern holding a '%'. (Before,
// only white space after the colon counted; the other forms made a dependency
// name holding a colon, which no working makefile relies on.)
// With one in the text at *p, the target pattern goes to *pattern (its '%' at
// *pattern_percent) and *p is left after its colon.
void static_pattern_part(reader_state& st, unsigned line_no, dep_record* targets, char** p,
                         std::optional<std::string>* pattern, std::size_t* pattern_percent) {
  char* colon = std::strchr(*p, ':');
  while (colon) {
    std::size_t n = 0;
    while (colon - static_cast<std::ptrdiff_t>(n) > *p && colon[-1 - static_cast<std::ptrdiff_t>(n)] == '\\') ++n;
    if (n % 2 == 0) break;
    colon = std::strchr(colon + 1, ':');
  }
  if (!colon || !static_pattern_colon(*p, colon)) return;
  // The pattern part ends at the colon, whatever follows it.
  *colon = '\0';
  char* q = *p;
  dep_record* patterns = name_list_parse(&q, '\0', name_kind::name, true);
  *p = colon + 1;
  if (!patterns) {
    free_dep_chain(targets);
    report_fatal_at(st.file_name, line_no, "missing target pattern");
  }
  if (patterns->next) {
    free_dep_chain(targets);
    free_dep_chain(patterns);
    report_fatal_at(st.file_name, line_no, "multiple target patterns");
  }
  std::string pat = patterns->name;
  free_dep_chain(patterns);
  char* percent = find_percent(pat.data());
  if (!percent) {
    free_dep_chain(targets);
    report_fatal_at(st.file_name, line_no, "target pattern contains no `%%'");
  }
  *pattern_percent = static_cast<std::size_t>(percent - pat.data());
  pat.resize(std::strlen(pat.c_str()));
  *pattern = std::move(pat);
}

// The names after a "|" are order-only prerequisites. (Before, "|" was itself a
// dependency name, which no working makefile relies on.)
void mark_order_only(dep_record** deps) {
  bool order_only = false;
  dep_record** link = deps;
  while (dep_record* d = *link) {
    if (!d->name.empty() && d->name[0] == '|') {
      order_only = true;
      d->name.erase(0, 1);
      if (d->name.empty()) {
        *link = d->next;
        d->next = nullptr;
        free_dep_chain(d);
        continue;
      }
    }
    d->order_only = order_only;
    link = &d->next;
  }
}

// The rule line `raw` (unjoined, uncommented) into the pending rule.
void rule_line(reader_state& st, const std::string& raw, unsigned line_no) {
  std::string command;
  bool has_semicolon = false;
  char* p = skip_blanks(rule_line_text(st, raw, &command, &has_semicolon));
  if (!*p) {
    if (has_semicolon) report_fatal_at(st.file_name, line_no, "missing rule before commands");
    return;
  }
  if (*p == ':') {
    st.no_targets = true;
    return;
  }
  dep_record* targets =
      name_list_glob(name_list_parse(&p, ':', name_kind::name, true), name_kind::name);
  if (!*p) {
    free_dep_chain(targets);
    report_fatal_at(st.file_name, line_no, "missing separator");
  }
  ++p;
  bool double_colon = false;
  if (*p == ':') {
    double_colon = true;
    ++p;
  }
  std::optional<std::string> pattern;
  std::size_t pattern_percent = 0;
  static_pattern_part(st, line_no, targets, &p, &pattern, &pattern_percent);
  dep_record* deps = name_list_glob(name_list_parse(&p, '\0', name_kind::dependency, true),
                                    name_kind::dependency);
  mark_order_only(&deps);

  st.rule_pending = true;
  st.no_targets = false;
  st.targets = targets;
  st.pattern = std::move(pattern);
  st.pattern_percent = pattern_percent;
  st.dependencies = deps;
  st.double_colon = double_colon;
  st.rule_line_number = line_no;
  st.commands.clear();
  st.commands_line = 0;
  if (has_semicolon) {
    st.commands = command;
    st.commands += '\n';
    st.commands_line = line_no;
  }
}

void include_directive(reader_state& st, char* rest, bool dash, unsigned line_no) {
  std::string names_text = expand_text(rest);
  char* p = names_text.data();
  if (!*skip_blanks(p)) {
    report_error_at(st.file_name, line_no, "no file name for `%sinclude'", dash ? "-" : "");
    return;
  }
  finish_rule(st);
  dep_record* names =
      name_list_glob(name_list_parse(&p, '\0', name_kind::name, true), name_kind::name);
  conditional_stack* saved = conditionals;
  // A long list is read ahead by helpers while the files before are parsed.
  unsigned ahead_list = 0;
  if (names && names->next && names->next->next) {
    std::vector<const std::string*> list;
    for (dep_record* d = names; d; d = d->next) list.push_back(&d->name);
    ahead_list = included_read_ahead_start(list);
  }
  std::size_t index = 0;
  included_text ahead;
  for (dep_record* d = names; d; d = d->next, ++index) {
    conditional_stack fresh;
    conditionals = &fresh;
    unsigned flags = read_flag_search_path | read_flag_no_tilde | (dash ? read_flag_dont_care : 0);
    bool was_read = ahead_list && included_read_ahead_take(ahead_list, index, &ahead);
    if (!read_makefile(d->name, flags, nullptr, was_read ? &ahead : nullptr) && !dash) {
      // A missing file may still be made by a rule; one that is there but cannot be
      // read would leave the build without its definitions.
      if (errno != ENOENT && errno != ENOTDIR)
        report_fatal_at(st.file_name, line_no, "%s: %s", d->name.c_str(),
                        platform::error_text(errno));
      report_error_at(st.file_name, line_no, "%s: %s", d->name.c_str(),
                      platform::error_text(errno));
    }
    conditionals = saved;
    reading_file_name = st.file_name;
    reading_line = line_no;
  }
  included_read_ahead_end(ahead_list);
  free_dep_chain(names);
}

void vpath_directive(char* rest) {
  std::string text = expand_text(rest);
  char* p = skip_blanks(text.data());
  if (!*p) {
    vpath_define(nullptr, nullptr);
    return;
  }
  char* end = token_end(p);
  std::string pattern(p, static_cast<std::size_t>(end - p));
  char* dirs = skip_blanks(end);
  vpath_define(pattern.c_str(), *dirs ? dirs : nullptr);
}

// The lines that conditionals and define blocks consist of, and override (which may
// start a define): true when the line at p was one of them, or is skipped by them.
bool conditional_or_define_line(reader_state& st, char* p, unsigned line_no) {
  if (!st.in_ignored_define &&
      (keyword(p, "ifdef") || keyword(p, "ifndef") || keyword(p, "ifeq") ||
       keyword(p, "ifneq") || keyword(p, "else") || keyword(p, "endif"))) {
    int r = conditional_line(p, st.file_name, line_no);
    if (r < 0) report_fatal_at(st.file_name, line_no, "invalid syntax in conditional");
    st.ignoring = r == 1;
    return true;
  }
  if (keyword(p, "endef")) {
    if (st.in_ignored_define)
      st.in_ignored_define = false;
    else
      report_fatal_at(st.file_name, line_no, "extraneous `endef'");
    return true;
  }
  if (st.in_ignored_define) return true;

  auto define_here = [&](char* after, variable_origin origin) {
    if (st.ignoring) {
      st.in_ignored_define = true;
      return;
    }
    char* name = skip_blanks(after);
    char* end = name + std::strlen(name);
    while (end > name && is_blank(end[-1])) --end;
    *end = '\0';
    define_block_read(st, name, origin);
  };
  if (char* rest = keyword(p, "define")) {
    define_here(rest, origin_file);
    return true;
  }
  if (char* rest = keyword(p, "override")) {
    rest = skip_blanks(rest);
    if (char* after = keyword(rest, "define")) {
      define_here(after, origin_override);
      return true;
    }
    if (!st.ignoring && !try_assignment(st.file_name, line_no, rest, origin_override))
      report_error_at(st.file_name, line_no, "empty `override' directive");
    return true;
  }
  return st.ignoring;
}

// export with an assignment, a list of names, or nothing (every variable).
void export_directive(reader_state& st, char* rest, unsigned line_no) {
  rest = skip_blanks(rest);
  if (!*rest) {
    export_all_variables = true;
  } else if (variable_record* v = try_assignment(st.file_name, line_no, rest, origin_file)) {
    v->exported = export_always;
  } else {
    const char* q = rest;
    std::size_t len;
    while (char* w = next_token_span(&q, &len))
      variable_for_export(std::string_view(w, len))->exported = export_always;
  }
}

void unexport_directive(char* rest) {
  rest = skip_blanks(rest);
  if (!*rest) export_all_variables = false;
  const char* q = rest;
  std::size_t len;
  while (char* w = next_token_span(&q, &len))
    variable_for_export(std::string_view(w, len))->exported = export_never;
}

// The directives and assignments: true when the line at p was one.
bool directive_line(reader_state& st, char* p, unsigned line_no) {
  if (char* rest = keyword(p, "export")) {
    export_directive(st, rest, line_no);
  } else if (char* rest = keyword(p, "unexport")) {
    unexport_directive(rest);
  } else if (char* rest = keyword(p, "include")) {
    include_directive(st, rest, false, line_no);
  } else if (char* rest = keyword(p, "-include")) {
    include_directive(st, rest, true, line_no);
  } else if (char* rest = keyword(p, "vpath")) {
    vpath_directive(rest);
  } else if (!try_assignment(st.file_name, line_no, p, origin_file)) {
    return false;
  }
  return true;
}

// How the plain-rule path below takes each byte: part of a name; a blank between
// names; a backslash, newline or colon, looked at in place; or a byte that expansion,
// comments, commands, assignments, patterns, wildcards, archive members, order-only
// marks, ~ or quoting act on, or another control character, which leaves the line to
// the full reading.
enum plain_class : unsigned char { plain_name, plain_gap, plain_look, plain_stop };
constexpr std::array<plain_class, 256> plain_classes = [] {
  std::array<plain_class, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[static_cast<unsigned char>(c)] = plain_stop;
  for (char c : std::string_view("$#;=%*?[()|~")) t[static_cast<unsigned char>(c)] = plain_stop;
  t[' '] = t['\t'] = plain_gap;
  t['\\'] = t['\n'] = t[':'] = plain_look;
  return t;
}();

bool is_directive_word(std::string_view word) {
  for (std::string_view k : {"ifdef", "ifndef", "ifeq", "ifneq", "else", "endif", "endef",
                             "define", "override", "export", "unexport", "include",
                             "-include", "vpath"})
    if (word == k) return true;
  return false;
}

// A rule line made of plain names only, "t1 t2: d1 d2 \<newline> d3", as compilers
// write dependency files and most rule lines are: nothing in it to expand, join but
// the continued lines, strip, split at quoting or glob, and its first word no
// directive. Such a line becomes the pending rule here, with the very names and
// chains the full reading gives it, at one pass over the text; any other line is
// left to the full reading (false).
bool plain_rule_line(reader_state& st, std::string_view raw, unsigned line_no) {
  if (st.ignoring || st.in_ignored_define || raw.empty()) return false;
  const char* text = raw.data();
  std::size_t size = raw.size();
  if (plain_classes[static_cast<unsigned char>(text[0])] != plain_name) return false;
  std::vector<std::string_view>& views = st.plain_names;
  views.clear();
  std::size_t targets = 0;  // names before the colon; 0 until it is seen
  std::size_t i = 0;
  while (true) {
    // Between names: blanks, continuations and the one colon.
    while (i < size) {
      char c = text[i];
      plain_class k = plain_classes[static_cast<unsigned char>(c)];
      if (k == plain_name) break;
      if (k == plain_gap) {
        ++i;
      } else if (k == plain_stop) {
        return false;
      } else if (c == '\\' && i + 1 < size && text[i + 1] == '\n') {
        i += 2;  // a single backslash continuing the line (a second one would come first)
      } else if (c == ':' && targets == 0 &&
                 (i + 1 == size || text[i + 1] == ' ' || text[i + 1] == '\t' ||
                  text[i + 1] == '\\')) {
        targets = views.size();
        ++i;
      } else {
        return false;
      }
    }
    if (i >= size) break;
    std::size_t start = i;
    while (i < size && plain_classes[static_cast<unsigned char>(text[i])] == plain_name) ++i;
    views.emplace_back(text + start, i - start);
  }
  if (targets == 0) return false;
  // A first word followed by a blank may be a directive's.
  if (text[views[0].size()] != ':' && is_directive_word(views[0])) return false;

  auto chain = [&](std::size_t from, std::size_t to) {
    dep_record* head = nullptr;
    dep_record** tail = &head;
    for (std::size_t n = from; n < to; ++n) {
      dep_record* d = new_dep(std::string(name_without_dot_slash(views[n])));
      *tail = d;
      tail = &d->next;
    }
    return head;
  };
  finish_rule(st);
  st.rule_pending = true;
  st.no_targets = false;
  st.targets = chain(0, targets);
  st.pattern.reset();
  st.pattern_percent = 0;
  st.dependencies = chain(targets, views.size());
  st.double_colon = false;
  st.rule_line_number = line_no;
  st.commands.clear();
  st.commands_line = 0;
  return true;
}

// One logical line, classified.
void classify_line(reader_state& st, const std::string& raw, unsigned line_no) {
  std::string& copy = st.line_copy;
  copy.assign(raw);
  join_continued_lines(copy.data());
  strip_comment(copy.data());
  char* p = copy.data();
  while (*p && *p != '\t' && std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool tab_line = !raw.empty() && raw[0] == '\t';
  if (!*p && !tab_line) return;
  // Only the command lines of a rule begin with a tab: with no rule pending, a
  // tab-indented directive is a directive. (Such a line could only be the fatal
  // "commands commence before first target", or an assignment to a name such as
  // "export V": no working makefile relies on either.)
  if (tab_line && !st.rule_pending && !st.no_targets)
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;

  if (conditional_or_define_line(st, p, line_no)) return;

  if (tab_line) {
    if (st.no_targets) return;
    if (st.rule_pending) {
      if (st.commands.empty()) st.commands_line = line_no;
      st.commands += raw;
      st.commands += '\n';
      return;
    }
  }

  if (directive_line(st, p, line_no)) {
    finish_rule(st);
    st.no_targets = false;
    return;
  }

  if (tab_line) {
    if (!*skip_blanks(p)) return;
    report_fatal_at(st.file_name, line_no, "commands commence before first target");
  }
  finish_rule(st);
  if (target_variable_line(st, raw, line_no)) {
    st.no_targets = false;
    return;
  }
  rule_line(st, raw, line_no);
}

// Where the first NUL at or after `start` is (npos: none), searched for once per run of
// text that holds none.
std::size_t next_nul_from(makefile_source& source, std::size_t start) {
  if (!source.nul_known || (source.next_nul != std::string::npos && source.next_nul < start)) {
    const std::string& t = source.text;
    const void* at = std::memchr(t.data() + start, '\0', t.size() - start);
    source.next_nul =
        at ? static_cast<std::size_t>(static_cast<const char*>(at) - t.data()) : std::string::npos;
    source.nul_known = true;
  }
  return source.next_nul;
}

// The next logical line when it may be a plain rule line, in place in the text: the
// bytes logical_line_read would give, without copying them. Null when it cannot be
// one (a command line, the end, a NUL in it, a line ending in two backslashes).
const char* plain_line_in_place(makefile_source& source, std::size_t* size, std::size_t* next,
                                unsigned* lines) {
  const std::string& t = source.text;
  std::size_t start = source.position;
  if (start >= t.size() || plain_classes[static_cast<unsigned char>(t[start])] != plain_name)
    return nullptr;
  std::size_t end = start;
  *lines = 1;
  while (true) {
    std::size_t newline = t.find('\n', end);
    if (newline == std::string::npos) {
      end = *next = t.size();
      break;
    }
    if (newline == start || t[newline - 1] != '\\') {
      end = newline;
      *next = newline + 1;
      break;
    }
    if (newline - 1 > start && t[newline - 2] == '\\') return nullptr;
    end = newline + 1;
    ++*lines;
  }
  if (next_nul_from(source, start) < end) return nullptr;
  *size = end - start;
  return t.data() + start;
}

void read_contents(reader_state& st) {
  std::string line;
  while (true) {
    unsigned line_no = st.next_line();
    std::size_t size = 0, next = 0;
    unsigned lines = 0;
    if (const char* text = plain_line_in_place(st.source, &size, &next, &lines)) {
      reading_line = line_no;
      if (plain_rule_line(st, std::string_view(text, size), line_no)) {
        st.source.position = next;
        st.lines_read += lines;
        continue;
      }
    }
    unsigned n = logical_line_read(line, st.source, st.file_name, line_no);
    if (n == 0) break;
    st.lines_read += n;
    reading_line = line_no;
    classify_line(st, line, line_no);
  }
  reading_line = st.last_line();
  if (conditionals->depth > 0) report_fatal_at(st.file_name, st.last_line(), "missing `endif'");
  finish_rule(st);
}

}  // namespace

unsigned logical_line_read(std::string& line, makefile_source& source, const char* file_name,
                           unsigned line_number) {
  line.clear();
  unsigned count = 0;
  const std::string& t = source.text;
  while (source.position < t.size()) {
    std::size_t start = source.position;
    std::size_t newline = t.find('\n', start);
    std::size_t end = newline == std::string::npos ? t.size() : newline;
    std::size_t next = newline == std::string::npos ? t.size() : newline + 1;
    ++count;
    source.position = next;
    std::size_t next_nul = next_nul_from(source, start);
    const char* nul = next_nul < end ? t.data() + next_nul : nullptr;
    if (nul) {
      report_error_at(file_name, line_number + count - 1,
                      "warning: NUL character seen; rest of line ignored");
      line.append(t, start, static_cast<std::size_t>(static_cast<const char*>(nul) - (t.data() + start)));
      return count;
    }
    line.append(t, start, end - start);
    if (newline == std::string::npos) return count;
    std::size_t n = 0;
    while (n < line.size() && line[line.size() - 1 - n] == '\\') ++n;
    if (n % 2 == 1) {
      line += '\n';
      continue;
    }
    if (n >= 2) line.pop_back();
    return count;
  }
  return count;
}

std::optional<std::string> tilde_expand(const std::string& name) {
  if (name.empty() || name[0] != '~') return name;
  if (name.size() == 1 || name[1] == '/') {
    int saved_warn = warn_undefined_variables;
    warn_undefined_variables = 0;
    char* home_value = expand_allocated("$(HOME)", nullptr);
    warn_undefined_variables = saved_warn;
    std::string home = home_value;
    std::free(home_value);
    if (home.empty()) {
      if (const char* env = std::getenv("HOME")) home = env;
    }
    if (home.empty() && !platform::current_user_home(home)) return std::nullopt;
    if (home.empty()) return std::nullopt;
    return home + name.substr(1);
  }
  std::size_t slash = name.find('/');
  std::string user = name.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string home;
  if (!platform::user_home(user.c_str(), home) || home.empty()) return std::nullopt;
  if (slash == std::string::npos) return home;
  return home + name.substr(slash);
}

void include_path_build(const std::vector<std::string>& dirs) {
  include_directory_list.clear();
  include_directory_max_length = 0;
  auto keep = [](std::string dir) {
    if (!platform::is_directory(dir.c_str())) return;
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    include_directory_max_length = std::max(include_directory_max_length, dir.size());
    include_directory_list.push_back(std::move(dir));
  };
  for (const std::string& d : dirs) {
    std::string dir = d;
    if (!dir.empty() && dir[0] == '~') {
      if (std::optional<std::string> expanded = tilde_expand(dir)) dir = std::move(*expanded);
    }
    keep(dir);
  }
  for (const char* d : {"/emx/include", "/usr/xil/include", "/usr/local/include", "/usr/include"})
    keep(d);
}

void reader_reset() {
  makefile_read_times.clear();
  top_level_conditionals = conditional_stack{};
  conditionals = &top_level_conditionals;
  include_chain.clear();
  free_dep_chain(makefiles_read);
  makefiles_read = nullptr;
  include_directory_list.clear();
  include_directory_max_length = 0;
}

void makefile_text_eval(const std::string& text) {
  reader_state st;
  st.source.text = text;
  st.file_name = reading_file_name;
  st.fixed_line = reading_line ? reading_line : 1;
  const char* saved_name = reading_file_name;
  unsigned saved_line = reading_line;
  conditional_stack* saved = conditionals;
  conditional_stack fresh;
  conditionals = &fresh;
  read_contents(st);
  conditionals = saved;
  reading_file_name = saved_name;
  reading_line = saved_line;
}

file_time makefile_read_time_take(const file_record* file) {
  auto it = makefile_read_times.find(file);
  if (it == makefile_read_times.end()) return time_not_looked_up;
  file_time t = it->second;
  makefile_read_times.erase(it);
  return t;
}

int makefile_read_text(const std::string& name, const std::string& text, unsigned flags) {
  return read_makefile(name, flags, &text);
}

dep_record* makefiles_read_all(std::vector<std::string>* makefile_names) {
  if (debug) {
    std::puts("Reading makefiles...");
    std::fflush(stdout);
  }
  {
    int saved_warn = warn_undefined_variables;
    warn_undefined_variables = 0;
    std::string value = expand_text("$(MAKEFILES)");
    warn_undefined_variables = saved_warn;
    const char* p = value.c_str();
    std::size_t len;
    while (char* w = next_token_span(&p, &len))
      read_makefile(std::string(w, len),
                    read_flag_no_default_goal | read_flag_search_path | read_flag_dont_care,
                    nullptr);
  }
  if (makefile_names && !makefile_names->empty()) {
    for (std::string& name : *makefile_names) {
      if (!read_makefile(name, 0, nullptr)) report_system_error("", name.c_str());
      name = makefiles_read->file->name;
    }
  } else {
    static const char* const defaults[] = {"XILmakefile", "makefile", "Makefile"};
    bool found = false;
    for (const char* name : defaults) {
      if (file_exists(name)) {
        if (!read_makefile(name, 0, nullptr)) report_system_error("", name);
        found = true;
        break;
      }
    }
    if (!found) {
      dep_record** tail = &makefiles_read;
      while (*tail) tail = &(*tail)->next;
      for (const char* name : defaults) {
        file_record* f = file_lookup(name);
        if (!f) f = file_enter(name);
        f->dont_care = true;
        dep_record* d = new_dep("", f);
        d->read_flags = read_flag_dont_care;
        *tail = d;
        tail = &d->next;
      }
    }
  }
  return makefiles_read;
}

}  // namespace mk
