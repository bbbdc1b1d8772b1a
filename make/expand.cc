#include "make/expand.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "make/diagnostics.h"
#include "make/filetable.h"
#include "make/functions.h"
#include "make/nesting.h"
#include "make/scripts.h"
#include "make/switches.h"
#include "make/vars.h"

namespace mk {

const char* reading_file_name = nullptr;
unsigned reading_line = 0;

namespace {

struct expansion_buffer {
  char* data = nullptr;
  std::size_t size = 0;
};
expansion_buffer buffer;

void ensure_buffer() {
  if (!buffer.data) {
    buffer.size = 200;
    buffer.data = static_cast<char*>(must_alloc(buffer.size));
    buffer.data[0] = '\0';
  }
}

// Set when a substitution reference with unbalanced brackets ends the expansion early.
bool stop_expansion = false;

bool is_word_blank(char c) { return c == ' ' || c == '\t'; }

char* append_variable(char* out, variable_record* v);

// A target- or pattern-specific "+=": the value of the definition the record hides
// (found in the lists after the record's own set), a space when that is not empty,
// then the record's own text.
char* append_to_outer(char* out, variable_record* v) {
  variable_set_list* node = current_set_list;
  while (node && variable_lookup_in_set(v->name, node->set) != v) node = node->next;
  variable_record* outer = nullptr;
  for (variable_set_list* l = node ? node->next : nullptr; l && !outer; l = l->next)
    outer = variable_lookup_in_set(v->name, l->set);
  std::size_t before = static_cast<std::size_t>(out - expansion_buffer_start());
  if (v->expanding) report_fatal_here("Recursive variable `%s' references itself (eventually)", v->name.c_str());
  v->expanding = true;
  out = append_variable(out, outer);
  if (static_cast<std::size_t>(out - expansion_buffer_start()) > before && !v->value.empty())
    out = buffer_append(out, " ", 1);
  out = expand_in_place(out, v->value.c_str());
  v->expanding = false;
  return out;
}

char* append_variable(char* out, variable_record* v) {
  if (v && v->append) return append_to_outer(out, v);
  if (!v || v->value.empty()) return out;
  if (!v->recursive) return buffer_append(out, v->value.data(), v->value.size());
  if (v->expanding) report_fatal_here("Recursive variable `%s' references itself (eventually)", v->name.c_str());
  v->expanding = true;
  out = expand_in_place(out, v->value.c_str());
  v->expanding = false;
  return out;
}

// The target whose commands are being expanded, for $+ and $|.
file_record* commands_file = nullptr;

variable_record* lookup_reference(const char* name, std::size_t length) {
  variable_record* v = variable_lookup(std::string_view(name, length));
  if (!v && length == 1 && (*name == '+' || *name == '|') && commands_file) {
    const std::string* value = later_automatic_value(commands_file, *name);
    if (!value && *name == '+') return variable_lookup("^");
    static variable_record automatic;
    automatic.origin = origin_automatic;
    automatic.recursive = false;
    automatic.value = value ? *value : std::string();
    return &automatic;
  }
  if (!v && warn_undefined_variables)
    report_error_here("warning: undefined variable `%.*s'", static_cast<int>(length), name);
  return v;
}

}  // namespace

variable_record* plain_reference(const char* start, const char* end, bool* plain) {
  *plain = false;
  std::size_t n = static_cast<std::size_t>(end - start);
  if (n < 2 || *start != '$') return nullptr;
  const char* name = start + 1;
  std::size_t length = 1;
  if (n == 2) {
    if (*name == '$' || *name == '(' || *name == '{') return nullptr;
  } else {
    char open = *name;
    if ((open != '(' && open != '{') || end[-1] != (open == '(' ? ')' : '}') || n == 3)
      return nullptr;
    ++name;
    length = n - 3;
    for (const char* c = name; c < end - 1; ++c)
      if (std::strchr(" \t\n$:=(){}", *c)) return nullptr;
  }
  *plain = true;
  return lookup_reference(name, length);
}

namespace {

// A substitution reference: the variable `name`, the text after its colon running
// to `end`. Returns the position after the reference's closing bracket, or null when
// the reference is unbalanced (the expansion stops).
const char* substitution_reference(char** out, const char* name, std::size_t name_length,
                                   const char* after_colon, const char* end, char open,
                                   char close) {
  int depth = 0;
  const char* p = after_colon;
  const char* equals = nullptr;
  for (; p < end; ++p) {
    if (*p == '=' && depth <= 0) {
      equals = p;
      break;
    }
    if (*p == open) {
      ++depth;
    } else if (*p == close) {
      if (depth == 0) break;
      --depth;
    }
  }
  if (!equals) {
    if (p >= end) {
      if (depth > 0) return nullptr;
      report_fatal_here("unterminated variable reference");
    }
    // No '=' before the reference ends, as in $(x:y): the whole text names the variable.
    std::size_t len = static_cast<std::size_t>(p - name) ;
    (void)name_length;
    *out = append_variable(*out, lookup_reference(name, len));
    return p + 1;
  }
  const char* repl_start = equals + 1;
  const char* q = repl_start;
  for (; q < end; ++q) {
    if (*q == open) {
      ++depth;
    } else if (*q == close) {
      if (depth == 0) break;
      --depth;
    }
  }
  if (q >= end && depth > 0) return nullptr;
  char* search = expand_span(after_colon, equals);
  char* replace = expand_span(repl_start, q);
  variable_record* v = lookup_reference(name, name_length);
  if (v && !v->value.empty()) {
    char* value = v->recursive ? expand_variable_value(v) : must_strdup(v->value.c_str());
    char* percent = find_percent(search);
    if (percent)
      *out = pattern_substitute(*out, value, search, replace, percent, nullptr);
    else
      *out = substitute_text(*out, value, search, replace, std::strlen(search), std::strlen(replace),
                             false, true);
    std::free(value);
  }
  std::free(search);
  std::free(replace);
  return q < end ? q + 1 : end;
}

// The copy that the innermost expand_span made of its text, while it is expanded.
// A span inside it (a reference nested in the one being expanded) is ended in place
// for the time of its own expansion instead of being copied again: nested references
// would otherwise hold copies of ever shorter parts of one text all at once, memory
// that grows with the square of the depth.
//
// The copy also keeps the closing bracket (and the first colon at its own depth) of
// every opening bracket that a computed name's scan passed over: a name computed from
// a name computed from ... finds its own end at once instead of scanning the rest of
// the text again at every level. The copy's text does not change while it is kept,
// but for the NULs that nested spans put after their own ends, which no scan within
// those spans reaches.
struct bracket_match {
  const char* close;
  const char* colon;  // null when none
};
struct span_copy {
  char* start;
  char* end;  // the copy's final NUL
  span_copy* outer;
  std::unordered_map<const char*, bracket_match>* matches = nullptr;
};
span_copy* innermost_copy = nullptr;

struct span_copy_scope {
  span_copy copy;
  span_copy_scope(char* start, std::size_t length) : copy{start, start + length, innermost_copy} {
    innermost_copy = &copy;
  }
  ~span_copy_scope() {
    innermost_copy = copy.outer;
    delete copy.matches;
    std::free(copy.start);
  }
  span_copy_scope(const span_copy_scope&) = delete;
  span_copy_scope& operator=(const span_copy_scope&) = delete;
};

// The bracket that closes the one before `body` (counting only brackets of its kind)
// before `end`, and the first colon at its depth: none when it is not closed.
bracket_match match_bracket(const char* body, const char* end, char open, char close) {
  span_copy* copy = innermost_copy;
  bool in_copy = copy && body > copy->start && end <= copy->end;
  if (in_copy && copy->matches) {
    auto found = copy->matches->find(body - 1);
    if (found != copy->matches->end()) {
      bracket_match m = found->second;
      if (m.close && m.close < end) return m;
      return {nullptr, nullptr};
    }
  }
  // The opening brackets met on the way, with the first colon at the depth of each.
  std::vector<bracket_match> open_stack;
  std::vector<const char*> open_at;
  const char* colon = nullptr;
  for (const char* s = body; s < end; ++s) {
    if (*s == open) {
      open_at.push_back(s);
      open_stack.push_back({nullptr, nullptr});
    } else if (*s == close) {
      if (open_at.empty()) {
        if (in_copy) {
          if (!copy->matches) copy->matches = new std::unordered_map<const char*, bracket_match>;
          (*copy->matches)[body - 1] = {s, colon};
        }
        return {s, colon};
      }
      if (in_copy) {
        if (!copy->matches) copy->matches = new std::unordered_map<const char*, bracket_match>;
        bracket_match m = open_stack.back();
        m.close = s;
        (*copy->matches)[open_at.back()] = m;
      }
      open_at.pop_back();
      open_stack.pop_back();
    } else if (*s == ':') {
      if (open_at.empty()) {
        if (!colon) colon = s;
      } else if (!open_stack.back().colon) {
        open_stack.back().colon = s;
      }
    }
  }
  return {nullptr, nullptr};
}

// A bracketed reference whose opening bracket is at `p`; returns the position after it,
// or null when the expansion must stop.
const char* bracketed_reference(char** out, const char* p, const char* end) {
  char open = *p;
  char close = open == '(' ? ')' : '}';
  const char* body = p + 1;

  // A text function?
  {
    const char* ref = p;
    if (function_call(out, &ref)) return ref + 1;
  }

  const char* close_pos = find_char_in_range(body, end, close);
  const char* noted_colon = nullptr;
  if (close_pos) {
    const char* dollar = find_char_in_range(body, close_pos, '$');
    if (dollar && !find_char_in_range(body, dollar, ':')) {
      // A computed name: find the matching bracket, noting the first colon at depth 0.
      bracket_match m = match_bracket(body, end, open, close);
      const char* match = m.close;
      noted_colon = m.colon;
      if (match) {
        const char* name_end = noted_colon ? noted_colon : match;
        char* name = expand_span(body, name_end);
        std::size_t name_length = std::strlen(name);
        const char* after;
        if (!noted_colon) {
          *out = append_variable(*out, lookup_reference(name, name_length));
          after = match + 1;
        } else {
          // The expanded name, then the unexpanded rest from the colon to the bracket.
          std::size_t rest = static_cast<std::size_t>(match + 1 - noted_colon);
          char* joined = static_cast<char*>(must_alloc(name_length + rest + 1));
          std::memcpy(joined, name, name_length);
          std::memcpy(joined + name_length, noted_colon, rest);
          joined[name_length + rest] = '\0';
          const char* r = substitution_reference(out, joined, name_length, joined + name_length + 1,
                                                 joined + name_length + rest, open, close);
          std::free(joined);
          after = r ? match + 1 : nullptr;
        }
        std::free(name);
        return after;
      }
      noted_colon = nullptr;
    }
  }

  const char* colon = find_char_in_range(body, end, ':');
  if (colon && !find_char_in_range(body, colon, close))
    return substitution_reference(out, body, static_cast<std::size_t>(colon - body), colon + 1, end,
                                  open, close);

  if (!close_pos) report_fatal_here("unterminated variable reference");
  *out = append_variable(*out, lookup_reference(body, static_cast<std::size_t>(close_pos - body)));
  return close_pos + 1;
}

}  // namespace

namespace {

// Room for length more bytes and a NUL at `out`; returns `out` in the buffer as it is now.
char* buffer_room(char* out, std::size_t length) {
  ensure_buffer();
  std::size_t offset = static_cast<std::size_t>(out - buffer.data);
  if (offset + length + 1 > buffer.size) {
    std::size_t want = offset + length + 100;
    if (want < buffer.size * 2) want = buffer.size * 2;
    buffer.data = static_cast<char*>(must_realloc(buffer.data, want));
    buffer.size = want;
  }
  return buffer.data + offset;
}

}  // namespace

char* buffer_append(char* out, const char* text, std::size_t length) {
  out = buffer_room(out, length);
  if (length) std::memcpy(out, text, length);
  out[length] = '\0';
  return out + length;
}

char* append_word(char* out, const char* a, std::size_t na, const char* b, std::size_t nb,
                  const char* c, std::size_t nc) {
  out = buffer_room(out, na + nb + nc + 1);
  if (na) std::memcpy(out, a, na);
  out += na;
  if (nb) std::memcpy(out, b, nb);
  out += nb;
  if (nc) std::memcpy(out, c, nc);
  out += nc;
  *out++ = ' ';
  *out = '\0';
  return out;
}

char* expansion_buffer_start() {
  ensure_buffer();
  return buffer.data;
}

char* expand_into(char* out, const char* text, std::size_t length) {
  if (nesting_too_deep()) report_fatal_here("variable references nested too deeply");
  const char* p = text;
  const char* end = length == std::string_view::npos ? text + std::strlen(text) : text + length;
  while (p < end && !stop_expansion) {
    const char* dollar = static_cast<const char*>(std::memchr(p, '$', static_cast<std::size_t>(end - p)));
    if (!dollar) {
      out = buffer_append(out, p, static_cast<std::size_t>(end - p));
      break;
    }
    out = buffer_append(out, p, static_cast<std::size_t>(dollar - p));
    p = dollar + 1;
    if (p >= end) break;
    char c = *p;
    if (c == '$') {
      out = buffer_append(out, "$", 1);
      ++p;
    } else if (c == '(' || c == '{') {
      const char* after = bracketed_reference(&out, p, end);
      if (!after) {
        stop_expansion = true;
        break;
      }
      p = after;
    } else {
      // $c is the reference $(c).
      char ref[4] = {'(', c, ')', '\0'};
      bracketed_reference(&out, ref, ref + 3);
      ++p;
    }
  }
  ensure_buffer();
  return out;
}

char* expand_in_place(char* out, const char* text) {
  bool saved_stop = stop_expansion;
  stop_expansion = false;
  out = expand_into(out, text);
  stop_expansion = saved_stop;
  return out;
}

char* run_function_in_place(char* out, int code, const char* start, const char* end, char open) {
  bool saved_stop = stop_expansion;
  stop_expansion = false;
  out = function_run(out, code, start, end, open);
  stop_expansion = saved_stop;
  return out;
}

char* expand_text(const char* text) {
  char* out = expand_into(expansion_buffer_start(), text);
  stop_expansion = false;
  buffer_append(out, "", 0);
  return buffer.data;
}

char* expand_for_file(const char* text, file_record* file) {
  if (!file) return expand_text(text);
  variable_set_list* saved_list = current_set_list;
  const char* saved_name = reading_file_name;
  unsigned saved_line = reading_line;
  file_variables_init(file);
  current_set_list = file->variables;
  if (file->commands && file->commands->has_file_name) {
    reading_file_name = file->commands->file_name.c_str();
    reading_line = file->commands->line_number;
  } else {
    reading_file_name = nullptr;
    reading_line = 0;
  }
  file_record* saved_commands_file = commands_file;
  commands_file = file;
  char* result = expand_text(text);
  commands_file = saved_commands_file;
  current_set_list = saved_list;
  reading_file_name = saved_name;
  reading_line = saved_line;
  return result;
}

char* expand_allocated(const char* text, file_record* file) {
  // The caller's buffer comes back however the expansion ends (a harness may unwind
  // a fatal error through here).
  struct fresh_buffer {
    expansion_buffer saved = buffer;
    bool saved_stop = stop_expansion;
    char* result = nullptr;
    fresh_buffer() {
      buffer = expansion_buffer{};
      stop_expansion = false;
    }
    ~fresh_buffer() {
      if (!result) std::free(buffer.data);
      buffer = saved;
      stop_expansion = saved_stop;
    }
  } scope;
  expand_for_file(text, file);
  scope.result = buffer.data;
  return scope.result;
}

void with_fresh_expansion_buffer(const std::function<void()>& work) {
  expansion_buffer saved = buffer;
  bool saved_stop = stop_expansion;
  buffer = expansion_buffer{};
  stop_expansion = false;
  work();
  std::free(buffer.data);
  buffer = saved;
  stop_expansion = saved_stop;
}
char* expand_span(const char* start, const char* end) {
  if (innermost_copy && start >= innermost_copy->start && end <= innermost_copy->end) {
    char* stop = innermost_copy->start + (end - innermost_copy->start);
    char saved = *stop;
    *stop = '\0';
    char* result = expand_allocated(start, nullptr);
    *stop = saved;
    return result;
  }
  std::size_t length = static_cast<std::size_t>(end - start);
  span_copy_scope scope(copy_counted(start, length), length);
  return expand_allocated(scope.copy.start, nullptr);
}

char* expand_variable_value(variable_record* v) {
  if (v->append) {
    expansion_buffer saved = buffer;
    bool saved_stop = stop_expansion;
    buffer = expansion_buffer{};
    stop_expansion = false;
    append_to_outer(expansion_buffer_start(), v);
    char* result = buffer.data;
    buffer = saved;
    stop_expansion = saved_stop;
    return result;
  }
  if (v->expanding) report_fatal_here("Recursive variable `%s' references itself (eventually)", v->name.c_str());
  v->expanding = true;
  char* result = expand_allocated(v->value.c_str(), nullptr);
  v->expanding = false;
  return result;
}

char* substitute_text(char* out, const char* text, const char* find, const char* replace,
                      std::size_t find_length, std::size_t replace_length, bool whole_word,
                      bool suffix_only) {
  if (find_length == 0 && !whole_word && !suffix_only) {
    out = buffer_append(out, text, std::strlen(text));
    return buffer_append(out, replace, replace_length);
  }
  const char* t = text;
  while (*t) {
    const char* match;
    if (find_length == 0) {
      const char* w = t;
      while (is_word_blank(*w)) ++w;
      if (!*w) {
        match = nullptr;
      } else {
        while (*w && !is_word_blank(*w)) ++w;
        match = w;
      }
    } else {
      match = std::strstr(t, find);
    }
    if (!match) {
      out = buffer_append(out, t, std::strlen(t));
      break;
    }
    out = buffer_append(out, t, static_cast<std::size_t>(match - t));
    const char* after = match + find_length;
    bool at_end = *after == '\0' || is_word_blank(*after);
    bool keep = false;
    if (whole_word && ((match > t && !is_word_blank(match[-1])) || !at_end)) keep = true;
    if (suffix_only && !at_end) keep = true;
    if (keep)
      out = buffer_append(out, find, find_length);
    else
      out = buffer_append(out, replace, replace_length);
    t = after;
    if (find_length == 0 && *t == '\0') break;
  }
  return out;
}

char* pattern_substitute(char* out, const char* text, char* pattern, char* replace,
                         char* pattern_percent, char* replace_percent) {
  if (!replace_percent) replace_percent = find_percent(replace);
  if (!pattern_percent) {
    pattern_percent = find_percent(pattern);
    if (!pattern_percent)
      return substitute_text(out, text, pattern, replace, std::strlen(pattern), std::strlen(replace),
                             true, false);
  }
  std::size_t prefix_len = static_cast<std::size_t>(pattern_percent - pattern);
  const char* suffix = pattern_percent + 1;
  std::size_t suffix_len = std::strlen(suffix);
  std::size_t rprefix_len = replace_percent ? static_cast<std::size_t>(replace_percent - replace)
                                            : std::strlen(replace);
  const char* rsuffix = replace_percent ? replace_percent + 1 : "";
  std::size_t rsuffix_len = std::strlen(rsuffix);
  bool wrote_any = false;
  const char* t = text;
  while (true) {
    while (is_word_blank(*t)) ++t;
    if (!*t) break;
    const char* w = t;
    while (*t && !is_word_blank(*t)) ++t;
    std::size_t len = static_cast<std::size_t>(t - w);
    bool matches = matches_around_percent(std::string_view(w, len),
                                          std::string_view(pattern, prefix_len),
                                          std::string_view(suffix, suffix_len));
    if (!matches) {
      out = append_word(out, w, len, nullptr, 0, nullptr, 0);
      wrote_any = true;
    } else if (rprefix_len + (replace_percent ? len - prefix_len - suffix_len + rsuffix_len : 0) > 0) {
      if (replace_percent)
        out = append_word(out, replace, rprefix_len, w + prefix_len, len - prefix_len - suffix_len,
                          rsuffix, rsuffix_len);
      else
        out = append_word(out, replace, rprefix_len, nullptr, 0, nullptr, 0);
      wrote_any = true;
    }
  }
  if (wrote_any) {
    --out;
    *out = '\0';
  }
  return out;
}

bool pattern_match(const char* pattern, const char* percent, const char* word) {
  if (!percent) {
    char* copy = must_strdup(pattern);
    char* pc = find_percent(copy);
    bool r;
    if (!pc)
      r = std::strcmp(copy, word) == 0;
    else
      r = pattern_match(copy, pc, word);
    std::free(copy);
    return r;
  }
  return matches_around_percent(word,
                                std::string_view(pattern, static_cast<std::size_t>(percent - pattern)),
                                percent + 1);
}

char* find_unquoted_char(char* string, char c, bool blank_mode) {
  char* p = string;
  while (true) {
    if (blank_mode) {
      // The next blank or c (strcspn scans many characters at a time).
      const char stops[4] = {' ', '\t', c, '\0'};
      while (true) {
        p += std::strcspn(p, stops);
        if (*p == '\0' || *p == ' ' || *p == '\t') break;
        if (c != ':') break;
        char n = p[1];
        if (n == '\0' || n == ' ' || n == '\t' || n == ':' || n == ';') break;
        ++p;
      }
    } else {
      p = std::strchr(p, c);
      if (!p) return nullptr;
    }
    if (*p == '\0') return nullptr;
    std::size_t n = 0;
    while (p - n > string && p[-static_cast<std::ptrdiff_t>(n) - 1] == '\\') ++n;
    if (n > 0) {
      std::size_t remove = n - n / 2;
      std::memmove(p - remove, p, std::strlen(p) + 1);
      p -= remove;
    }
    if (n % 2 == 0) return p;
    ++p;  // quoted: a literal character
  }
}

char* find_percent(char* pattern) { return find_unquoted_char(pattern, '%', false); }

}  // namespace mk
