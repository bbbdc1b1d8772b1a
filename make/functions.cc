#include "make/functions.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "make/diagnostics.h"
#include "make/dircache.h"
#include "make/expand.h"
#include "make/prefetch.h"
#include "make/filetable.h"
#include "make/invoke.h"
#include "make/jobs.h"
#include "make/reader.h"
#include "make/rulerec.h"
#include "make/vars.h"
#include "platform/files.h"
#include "platform/io.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace mk {

bool shell_function_disabled = false;

const function_entry function_table[] = {
    {"subst", 5, fn_subst},           {"addsuffix", 9, fn_addsuffix},
    {"addprefix", 9, fn_addprefix},   {"dir", 3, fn_dir},
    {"notdir", 6, fn_notdir},         {"suffix", 6, fn_suffix},
    {"basename", 8, fn_basename},     {"wildcard", 8, fn_wildcard},
    {"firstword", 9, fn_firstword},   {"word", 4, fn_word},
    {"words", 5, fn_words},           {"findstring", 10, fn_findstring},
    {"strip", 5, fn_strip},           {"join", 4, fn_join},
    {"patsubst", 8, fn_patsubst},     {"filter", 6, fn_filter},
    {"filter-out", 10, fn_filter_out}, {"foreach", 7, fn_foreach},
    {"sort", 4, fn_sort},             {"origin", 6, fn_origin},
    {"shell", 5, fn_shell},           {"if", 2, fn_if},
    {"or", 2, fn_or},                 {"and", 3, fn_and},
    {"call", 4, fn_call},             {"eval", 4, fn_eval},
    {"value", 5, fn_value},           {"error", 5, fn_error},
    {"warning", 7, fn_warning},       {"info", 4, fn_info},
    {"lastword", 8, fn_lastword},     {"wordlist", 8, fn_wordlist},
    {"abspath", 7, fn_abspath},       {"realpath", 8, fn_realpath},
    {nullptr, 0, -1},
};

namespace {

// How many arguments each function takes, by code.
constexpr int argument_counts[] = {3, 2, 2, 1, 1, 1, 1, 1, 1, 2, 1,
                                   2, 1, 2, 3, 2, 2, 3, 1, 1, 1};

// The words of a text: runs of characters other than space and tab.
std::vector<std::string_view> words_of(const char* text) {
  std::vector<std::string_view> words;
  const char* p = text;
  while (true) {
    while (is_blank(*p)) ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && !is_blank(*p)) ++p;
    words.emplace_back(start, static_cast<std::size_t>(p - start));
  }
  return words;
}

// Writes word-list results, each followed by one space; finish() removes the last.
struct word_writer {
  char* out;
  bool wrote = false;
  void add(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    out = buffer_append(out, a);
    if (!b.empty()) out = buffer_append(out, b);
    if (!c.empty()) out = buffer_append(out, c);
    out = buffer_append(out, " ", 1);
    wrote = true;
  }
  char* finish() {
    if (wrote) {
      --out;
      *out = '\0';
    }
    return out;
  }
};

// A string from expand_span, freed when it goes out of scope.
// Short arguments are copied into the record itself (and need no expansion when they
// hold no "$"); the result is the same as expand_span's.
struct expanded {
  char* text;
  char inline_text[64];
  expanded(const char* start, const char* end) {
    std::size_t n = static_cast<std::size_t>(end - start);
    // One reference to a simply expanded variable, as a loop's "$(x)": its value.
    bool plain = false;
    variable_record* v = n >= 2 && *start == '$' ? plain_reference(start, end, &plain) : nullptr;
    if (plain && (!v || (!v->recursive && !v->append))) {
      std::size_t length = v ? v->value.size() : 0;
      text = length < sizeof inline_text ? inline_text : static_cast<char*>(must_alloc(length + 1));
      if (length) std::memcpy(text, v->value.data(), length);
      text[length] = '\0';
      return;
    }
    if (n >= sizeof inline_text) {
      text = expand_span(start, end);
      return;
    }
    std::memcpy(inline_text, start, n);
    inline_text[n] = '\0';
    text = std::memchr(inline_text, '$', n) ? expand_allocated(inline_text, nullptr) : inline_text;
  }
  ~expanded() {
    if (text != inline_text) std::free(text);
  }
  expanded(const expanded&) = delete;
  expanded& operator=(const expanded&) = delete;
};

// Byte order of the sort function: the first characters compared as signed values,
// then the whole words as unsigned bytes.
bool sort_less(std::string_view a, std::string_view b) {
  signed char fa = a.empty() ? 0 : static_cast<signed char>(a[0]);
  signed char fb = b.empty() ? 0 : static_cast<signed char>(b[0]);
  if (fa != fb) return fa < fb;
  return a < b;  // char_traits<char> compares as unsigned char
}

char* run_word(char* out, const char* number_text, const char* text) {
  unsigned long long n = 0;
  for (const char* p = number_text; *p; ++p) {
    if (*p < '0' || *p > '9') report_fatal_here("non-numeric first argument to `word' function");
    if (n < 1000000000000ULL) n = n * 10 + static_cast<unsigned>(*p - '0');
  }
  if (n == 0) report_fatal_here("the `word' function takes a one-origin index argument");
  const char* p = text;
  while (true) {
    while (is_blank(*p)) ++p;
    if (!*p) return out;
    const char* start = p;
    while (*p && !is_blank(*p)) ++p;
    if (--n == 0) return buffer_append(out, start, static_cast<std::size_t>(p - start));
  }
}

char* run_filter(char* out, const char* patterns_text, const char* text, bool keep_matching) {
  // Each pattern word in its own writable copy, so that find_percent can unquote it.
  std::vector<std::string> pattern_words;
  for (std::string_view w : words_of(patterns_text)) pattern_words.emplace_back(w);
  std::unordered_set<std::string_view> exact;
  struct percent_pattern {
    const char* pattern;
    const char* percent;
  };
  std::vector<percent_pattern> with_percent;
  for (std::string& pw : pattern_words) {
    char* percent = find_percent(pw.data());
    if (percent) {
      with_percent.push_back({pw.c_str(), percent});
    } else {
      pw.resize(std::strlen(pw.c_str()));
      exact.insert(std::string_view(pw));
    }
  }
  word_writer w{out};
  std::string word;
  for (std::string_view t : words_of(text)) {
    bool matched = exact.count(t) > 0;
    if (!matched && !with_percent.empty()) {
      word.assign(t);
      for (const percent_pattern& pp : with_percent)
        if (pattern_match(pp.pattern, pp.percent, word.c_str())) {
          matched = true;
          break;
        }
    }
    if (matched == keep_matching) w.add(t);
  }
  return w.finish();
}

struct classic_arguments {
  const char* start[3];
  const char* end[3];
  classic_arguments(int code, const char* text_start, const char* text_end, char open)
      : start{text_start, nullptr, nullptr}, end{text_end, text_end, text_end} {
    char close = open == '(' ? ')' : '}';
    int needed = argument_counts[code];
    int found = 1;
    int depth = 0;
    for (const char* p = text_start; p < text_end && found < needed; ++p) {
      if (*p == open) {
        ++depth;
      } else if (*p == close) {
        --depth;
      } else if (*p == ',' && depth == 0) {
        end[found - 1] = p;
        start[found] = p + 1;
        ++found;
      }
    }
    if (found < needed)
      report_fatal_here("insufficient arguments to function `%s'", function_table[code].name);
  }
};

// Runs a function of the classic kinds (code below fn_if) on its split arguments.
char* run_classic(char* out, int code, const classic_arguments& args);

// A function call found in a text: the function, its unexpanded arguments [args, close)
// and the kind of bracket it was written with.
struct call_site {
  const function_entry* entry;
  const char* args;
  const char* close;
  char open;
};

// The call whose opening bracket is at p, if the reference names a function (a fatal
// error when the call is not closed).
bool find_call(const char* p, call_site* site) {
  char open = *p;
  char close = open == '(' ? ')' : '}';
  const char* name = p + 1;
  const function_entry* entry = nullptr;
  for (const function_entry* e = function_table; e->name; ++e) {
    if (*name == *e->name && std::strncmp(name, e->name, e->length) == 0 &&
        is_blank(name[e->length])) {
      entry = e;
      break;
    }
  }
  if (!entry) return false;
  const char* args = skip_blanks(name + entry->length);
  int count = 0;
  const char* q = args;
  for (; *q; ++q) {
    if (*q == open) {
      ++count;
    } else if (*q == close) {
      if (--count < 0) break;
    }
  }
  if (!*q) report_fatal_here("unterminated call to function `%s': missing `%c'", entry->name, close);
  *site = {entry, args, q, open};
  return true;
}

// A loop's "$(patsubst PATTERN,REPLACEMENT,$(x))" over its own variable x, with a
// pattern and a replacement that hold no reference and no backslash: both are the
// same on every word, so their parts around the '%' are found once, and each word is
// substituted as the call would substitute it.
struct fixed_substitution {
  std::string pattern, replacement;
  std::size_t pattern_percent = std::string::npos;  // where their '%' is
  std::size_t replacement_percent = std::string::npos;

  // One word of the loop's list: it holds no blank, so it is the call's only word.
  // Its result is written with the space that follows it in the loop's list.
  char* substitute(char* out, std::string_view word) const {
    if (word.empty()) return append_word(out, nullptr, 0, nullptr, 0, nullptr, 0);
    std::string_view prefix(pattern.data(), pattern_percent);
    std::string_view suffix = std::string_view(pattern).substr(pattern_percent + 1);
    if (!matches_around_percent(word, prefix, suffix))
      return append_word(out, word.data(), word.size(), nullptr, 0, nullptr, 0);
    if (replacement_percent == std::string::npos)
      return append_word(out, replacement.data(), replacement.size(), nullptr, 0, nullptr, 0);
    std::string_view stem = word.substr(prefix.size(), word.size() - prefix.size() - suffix.size());
    return append_word(out, replacement.data(), replacement_percent, stem.data(), stem.size(),
                       replacement.data() + replacement_percent + 1,
                       replacement.size() - replacement_percent - 1);
  }

  static std::optional<fixed_substitution> of(const classic_arguments& args,
                                              const variable_record* loop) {
    auto fixed = [](const char* start, const char* end) {
      for (const char* c = start; c < end; ++c)
        if (*c == '$' || *c == '\\') return false;
      return true;
    };
    bool plain = false;
    if (!fixed(args.start[0], args.end[0]) || !fixed(args.start[1], args.end[1]) ||
        plain_reference(args.start[2], args.end[2], &plain) != loop || !plain)
      return std::nullopt;
    std::optional<fixed_substitution> f(std::in_place);
    f->pattern.assign(args.start[0], args.end[0]);
    f->replacement.assign(args.start[1], args.end[1]);
    f->pattern_percent = f->pattern.find('%');
    f->replacement_percent = f->replacement.find('%');
    if (f->pattern_percent == std::string::npos) return std::nullopt;
    return f;
  }
};

char* run_foreach(char* out, const char* name_start, const char* name_end,
                  const char* list_start, const char* list_end, const char* body_start,
                  const char* body_end) {
  expanded name(name_start, name_end);
  expanded list(list_start, list_end);
  std::string body(body_start, static_cast<std::size_t>(body_end - body_start));
  scope_push();
  variable_record* v = variable_define(name.text, "", origin_automatic, false);
  word_writer w{out};
  // A body that is one function call, as "$(patsubst ...,$(x))", runs that function
  // straight away on every word: the call is found once, not in every expansion.
  // The arguments of a classic function are split once too. Such a function runs
  // without the expansion's stop flag being set aside: nothing it expands leaves the
  // flag set.
  call_site site{};
  bool one_call = false;
  std::optional<classic_arguments> args;
  std::optional<fixed_substitution> substitution;
  bool first = true;
  for (std::string_view word : words_of(list.text)) {
    // The substitution reads no variable: x keeps its first value, which nothing reads
    // before the loop's scope ends.
    if (!substitution) v->value.assign(word);
    if (first) {
      first = false;
      one_call = body.size() > 2 && body[0] == '$' && (body[1] == '(' || body[1] == '{') &&
                 find_call(body.c_str() + 1, &site) && site.close + 1 == body.c_str() + body.size();
      if (one_call && site.entry->code < fn_if)
        args.emplace(site.entry->code, site.args, site.close, site.open);
      if (args && site.entry->code == fn_patsubst) substitution = fixed_substitution::of(*args, v);
    }
    if (substitution) {
      w.out = substitution->substitute(w.out, word);
      w.wrote = true;
      continue;
    }
    if (args)
      w.out = run_classic(w.out, site.entry->code, *args);
    else if (one_call)
      w.out = run_function_in_place(w.out, site.entry->code, site.args, site.close, site.open);
    else
      w.out = expand_in_place(w.out, body.c_str());
    w.out = buffer_append(w.out, " ", 1);
    w.wrote = true;
  }
  scope_pop();
  return w.finish();
}

// The prefix of the shell function's system-error messages.
std::string shell_message_prefix() {
  if (!reading_file_name) return "";
  char buf[64];
  std::snprintf(buf, sizeof buf, ":%u: ", reading_line);
  return std::string(reading_file_name) + buf;
}


// The arguments of a call: split at the commas at depth 0 of the call's own kind of
// bracket, into at most `most` pieces (the last takes the rest, commas included);
// no limit when `most` is 0.
struct argument {
  const char* start;
  const char* end;
};
std::vector<argument> split_arguments(const char* start, const char* end, char open,
                                      std::size_t most) {
  char close = open == '(' ? ')' : '}';
  std::vector<argument> args;
  const char* piece = start;
  int depth = 0;
  for (const char* p = start; p < end; ++p) {
    if (*p == open) {
      ++depth;
    } else if (*p == close) {
      --depth;
    } else if (*p == ',' && depth == 0 && (most == 0 || args.size() + 1 < most)) {
      args.push_back({piece, p});
      piece = p + 1;
    }
  }
  args.push_back({piece, end});
  return args;
}

// An argument without its leading and trailing blanks (and newlines).
argument stripped(argument a) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  while (a.start < a.end && space(*a.start)) ++a.start;
  while (a.end > a.start && space(a.end[-1])) --a.end;
  return a;
}

bool only_blanks(const char* text) {
  for (; *text; ++text)
    if (*text != ' ' && *text != '\t' && *text != '\n') return false;
  return true;
}

// A word-count argument of wordlist: digits only.
unsigned long long wordlist_index(const char* text, const char* which) {
  const char* p = skip_blanks(text);
  unsigned long long n = 0;
  bool any = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    any = true;
    if (n < 1000000000000ULL) n = n * 10 + static_cast<unsigned>(*p - '0');
  }
  if (!any || *skip_blanks(p))
    report_fatal_here("non-numeric %s argument to `wordlist' function", which);
  return n;
}

// name made absolute against the current directory, with ".", ".." and repeated
// slashes resolved as text (the file system is not asked).
std::string absolute_name(std::string_view name) {
  std::string joined;
  if (name.empty() || name[0] != '/') {
    joined = platform::current_directory();
    joined += '/';
  }
  joined.append(name);
  std::vector<std::string_view> parts;
  std::string_view rest(joined);
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out.append(part);
  }
  return out.empty() ? "/" : out;
}

// How many numbered arguments the innermost $(call) in progress binds, so that a
// nested call hides the outer call's higher-numbered ones.
std::size_t call_arguments_bound = 0;

char* run_call(char* out, const std::vector<argument>& args) {
  argument name_argument = stripped(args[0]);
  expanded name_text(name_argument.start, name_argument.end);
  std::string name = name_text.text;
  if (name.empty()) return out;
  variable_record* function = variable_lookup(name);
  if (!function || function->value.empty()) return out;
  // The arguments are expanded before any of them is bound.
  std::vector<std::string> values;
  for (std::size_t i = 1; i < args.size(); ++i) {
    expanded value(args[i].start, args[i].end);
    values.emplace_back(value.text);
  }
  scope_push();
  variable_define("0", name, origin_automatic, false);
  std::size_t bound = std::max(values.size(), call_arguments_bound);
  for (std::size_t i = 1; i <= bound; ++i)
    variable_define(std::to_string(i), i <= values.size() ? values[i - 1] : std::string(),
                    origin_automatic, false);
  std::size_t saved_bound = call_arguments_bound;
  call_arguments_bound = bound;
  // The function's own definition, looked up again under the new scope.
  function = variable_lookup(name);
  if (!function->recursive) {
    out = buffer_append(out, function->value);
  } else {
    if (function->expanding)
      report_fatal_here("Recursive variable `%s' references itself (eventually)", name.c_str());
    function->expanding = true;
    std::string body = function->value;
    out = expand_in_place(out, body.c_str());
    function->expanding = false;
  }
  call_arguments_bound = saved_bound;
  scope_pop();
  return out;
}

// The arguments of a classic function: as many as it takes, split at the commas at
// depth 0 of the call's own kind of bracket (the last takes the rest, commas included).

// addprefix (prefix set) and addsuffix.
char* run_affix(char* out, bool prefix, const char* affix, const char* text) {
  word_writer w{out};
  for (std::string_view word : words_of(text)) {
    if (prefix)
      w.add(affix, word);
    else
      w.add(word, affix);
  }
  return w.finish();
}

// dir, notdir, suffix and basename: one part of each word's name.
char* run_name_part(char* out, int code, const char* text) {
  word_writer w{out};
  for (std::string_view word : words_of(text)) {
    if (code == fn_dir || code == fn_notdir) {
      std::size_t slash = word.rfind('/');
      if (code == fn_dir) {
        if (slash == std::string_view::npos)
          w.add("./");
        else
          w.add(word.substr(0, slash + 1));
      } else {
        w.add(slash == std::string_view::npos ? word : word.substr(slash + 1));
      }
    } else {
      std::size_t dot = word.rfind('.');
      if (code == fn_suffix) {
        if (dot != std::string_view::npos) w.add(word.substr(dot));
      } else {
        w.add(dot == std::string_view::npos ? word : word.substr(0, dot));
      }
    }
  }
  return w.finish();
}

char* run_join(char* out, const char* list1, const char* list2) {
  std::vector<std::string_view> a = words_of(list1), b = words_of(list2);
  word_writer w{out};
  for (std::size_t i = 0; i < a.size() || i < b.size(); ++i)
    w.add(i < a.size() ? a[i] : std::string_view{}, i < b.size() ? b[i] : std::string_view{});
  return w.finish();
}

// The words sorted, each once.
char* run_sort(char* out, const char* text) {
  std::vector<std::string_view> words = words_of(text);
  std::sort(words.begin(), words.end(), sort_less);
  word_writer w{out};
  for (std::size_t i = 0; i < words.size(); ++i)
    if (i + 1 == words.size() || words[i] != words[i + 1]) w.add(words[i]);
  return w.finish();
}

// if: the second argument expanded when the first expands to more than blanks, else
// the third.
char* run_if(char* out, const char* name, const char* start, const char* end, char open) {
  std::vector<argument> args = split_arguments(start, end, open, 3);
  if (args.size() < 2) report_fatal_here("insufficient arguments to function `%s'", name);
  argument condition = stripped(args[0]);
  expanded c(condition.start, condition.end);
  bool holds = !only_blanks(c.text);
  if (!holds && args.size() < 3) return out;
  const argument& branch = holds ? args[1] : args[2];
  std::string text(branch.start, static_cast<std::size_t>(branch.end - branch.start));
  return expand_in_place(out, text.c_str());
}

// or: the first argument that expands to something; and: the last, when none is empty.
char* run_or_and(char* out, int code, const char* start, const char* end, char open) {
  std::vector<argument> args = split_arguments(start, end, open, 0);
  std::string last;
  for (const argument& a : args) {
    argument s = stripped(a);
    expanded value(s.start, s.end);
    bool empty = *value.text == '\0';
    if (code == fn_or && !empty) return buffer_append(out, value.text, std::strlen(value.text));
    if (code == fn_and && empty) return out;
    last = value.text;
  }
  return code == fn_and ? buffer_append(out, last) : out;
}

char* run_wordlist(char* out, const char* name, const char* start, const char* end, char open) {
  std::vector<argument> args = split_arguments(start, end, open, 3);
  if (args.size() < 3) report_fatal_here("insufficient arguments to function `%s'", name);
  expanded first(args[0].start, args[0].end), last(args[1].start, args[1].end);
  unsigned long long s = wordlist_index(first.text, "first");
  unsigned long long e = wordlist_index(last.text, "second");
  if (s == 0)
    report_fatal_here("invalid first argument to `wordlist' function: `%s'", first.text);
  expanded text(args[2].start, args[2].end);
  std::vector<std::string_view> words = words_of(text.text);
  word_writer w{out};
  for (unsigned long long i = s; i <= e && i <= words.size(); ++i) w.add(words[i - 1]);
  return w.finish();
}

// abspath, and realpath (which leaves out the names that do not resolve).
char* run_path_names(char* out, int code, const char* start, const char* end) {
  expanded text(start, end);
  word_writer w{out};
  for (std::string_view word : words_of(text.text)) {
    if (code == fn_abspath) {
      w.add(absolute_name(word));
    } else {
      std::string resolved;
      if (platform::real_path(std::string(word).c_str(), resolved)) w.add(resolved);
    }
  }
  return w.finish();
}

// The functions added after the classic ones; each expands its arguments only as far
// as it needs them.
char* run_later_function(char* out, int code, const char* start, const char* end, char open) {
  const char* name = function_table[code].name;
  switch (code) {
    case fn_if:
      return run_if(out, name, start, end, open);
    case fn_or:
    case fn_and:
      return run_or_and(out, code, start, end, open);
    case fn_call:
      return run_call(out, split_arguments(start, end, open, 0));
    case fn_eval: {
      std::string text;
      {
        expanded t(start, end);
        text = t.text;
      }
      // Reading the text expands further text: the expansion in progress is set aside.
      with_fresh_expansion_buffer([&text] { makefile_text_eval(text); });
      return out;
    }
    case fn_value: {
      expanded n(start, end);
      variable_record* v = variable_lookup(n.text);
      return v ? buffer_append(out, v->value) : out;
    }
    case fn_error:
    case fn_warning:
    case fn_info: {
      expanded text(start, end);
      if (code == fn_error) report_fatal_here("%s", text.text);
      if (code == fn_warning) {
        report_error_here("%s", text.text);
      } else {
        std::fflush(stderr);
        std::printf("%s\n", text.text);
        std::fflush(stdout);
      }
      return out;
    }
    case fn_lastword: {
      expanded text(start, end);
      std::vector<std::string_view> words = words_of(text.text);
      return words.empty() ? out : buffer_append(out, words.back());
    }
    case fn_wordlist:
      return run_wordlist(out, name, start, end, open);
    case fn_abspath:
    case fn_realpath:
      return run_path_names(out, code, start, end);
    default:
      internal_error("function_run: bad function code %d", code);
  }
}

}  // namespace

std::string shell_command_output(char* command) {
  if (shell_function_disabled) return {};
  mtime_prefetch_stop();  // the command may change files
  char** argv = build_command_argv_for_file(command, nullptr, nullptr);
  if (!argv) return {};
  std::string prefix = shell_message_prefix();
  int fds[2];
  if (platform::make_pipe(fds) != 0) {
    report_system_error(prefix.c_str(), "pipe");
    free_argv(argv);
    return {};
  }
  pid_t pid = spawn_job_process(0, fds[1], argv, platform::process_environment());
  int spawn_errno = errno;
  free_argv(argv);
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    errno = spawn_errno;
    report_system_error(prefix.c_str(), "spawn");
    return {};
  }
  shell_function_pid = pid;
  shell_function_result = 0;
  ::close(fds[1]);

  std::string output;
  output.reserve(200);
  char chunk[512];
  while (true) {
    ssize_t n = platform::read_some(fds[0], chunk, sizeof chunk);
    if (n <= 0) break;
    output.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  platform::text_mode_convert(output);

  while (shell_function_result == 0) reap_children(true, false);
  shell_function_pid = 0;

  if (shell_function_result == -1) {
    std::fputs(output.c_str(), stderr);
    std::fflush(stderr);
    return {};
  }
  if (!output.empty() && output.back() == '\n') output.pop_back();
  std::replace(output.begin(), output.end(), '\n', ' ');
  return output;
}

bool function_call(char** out, const char** text) {
  call_site site;
  if (!find_call(*text, &site)) return false;
  *out = function_run(*out, site.entry->code, site.args, site.close, site.open);
  *text = site.close;
  return true;
}

char* function_run(char* out, int code, const char* start, const char* end, char open) {
  if (code >= fn_if) return run_later_function(out, code, start, end, open);
  return run_classic(out, code, classic_arguments(code, start, end, open));
}

namespace {

char* run_classic(char* out, int code, const classic_arguments& args) {
  const char* const* arg_start = args.start;
  const char* const* arg_end = args.end;

  switch (code) {
    case fn_subst: {
      expanded from(arg_start[0], arg_end[0]), to(arg_start[1], arg_end[1]),
          text(arg_start[2], arg_end[2]);
      return substitute_text(out, text.text, from.text, to.text, std::strlen(from.text),
                             std::strlen(to.text), false, false);
    }
    case fn_patsubst: {
      expanded pattern(arg_start[0], arg_end[0]), replacement(arg_start[1], arg_end[1]),
          text(arg_start[2], arg_end[2]);
      return pattern_substitute(out, text.text, pattern.text, replacement.text, nullptr, nullptr);
    }
    case fn_addsuffix:
    case fn_addprefix: {
      expanded affix(arg_start[0], arg_end[0]), text(arg_start[1], arg_end[1]);
      return run_affix(out, code == fn_addprefix, affix.text, text.text);
    }
    case fn_dir:
    case fn_notdir:
    case fn_suffix:
    case fn_basename: {
      expanded text(arg_start[0], arg_end[0]);
      return run_name_part(out, code, text.text);
    }
    case fn_wildcard: {
      expanded text(arg_start[0], arg_end[0]);
      const char* names = wildcard_existing(text.text);
      return buffer_append(out, names, std::strlen(names));
    }
    case fn_firstword: {
      expanded text(arg_start[0], arg_end[0]);
      const char* p = skip_blanks(text.text);
      return buffer_append(out, p, static_cast<std::size_t>(token_end(p) - p));
    }
    case fn_word: {
      expanded n(arg_start[0], arg_end[0]), text(arg_start[1], arg_end[1]);
      return run_word(out, n.text, text.text);
    }
    case fn_words: {
      expanded text(arg_start[0], arg_end[0]);
      char buf[32];
      int len = std::snprintf(buf, sizeof buf, "%d", static_cast<int>(words_of(text.text).size()));
      return buffer_append(out, buf, static_cast<std::size_t>(len));
    }
    case fn_findstring: {
      expanded find(arg_start[0], arg_end[0]), in(arg_start[1], arg_end[1]);
      if (*find.text && std::strstr(in.text, find.text))
        return buffer_append(out, find.text, std::strlen(find.text));
      return out;
    }
    case fn_strip: {
      expanded text(arg_start[0], arg_end[0]);
      word_writer w{out};
      for (std::string_view word : words_of(text.text)) w.add(word);
      return w.finish();
    }
    case fn_join: {
      expanded list1(arg_start[0], arg_end[0]), list2(arg_start[1], arg_end[1]);
      return run_join(out, list1.text, list2.text);
    }
    case fn_filter:
    case fn_filter_out: {
      expanded patterns(arg_start[0], arg_end[0]), text(arg_start[1], arg_end[1]);
      return run_filter(out, patterns.text, text.text, code == fn_filter);
    }
    case fn_foreach:
      return run_foreach(out, arg_start[0], arg_end[0], arg_start[1], arg_end[1], arg_start[2],
                         arg_end[2]);
    case fn_sort: {
      expanded text(arg_start[0], arg_end[0]);
      return run_sort(out, text.text);
    }
    case fn_origin: {
      expanded text(arg_start[0], arg_end[0]);
      variable_record* v = variable_lookup(text.text);
      const char* word = v ? origin_word(v->origin) : "undefined";
      return buffer_append(out, word, std::strlen(word));
    }
    case fn_shell: {
      expanded command(arg_start[0], arg_end[0]);
      return buffer_append(out, shell_command_output(command.text));
    }
    default:
      internal_error("function_run: bad function code %d", code);
  }
}

// Appends the existing files among the names of a name list.
void append_existing(std::string text, std::string& result) {
  char* p = text.data();
  dep_record* names = name_list_glob(name_list_parse(&p, '\0', name_kind::name, false),
                                     name_kind::name);
  for (dep_record* d = names; d; d = d->next) {
    if (!file_exists(d->name)) continue;
    if (!result.empty()) result += ' ';
    result += d->name;
  }
  free_dep_chain(names);
}

}  // namespace

const char* wildcard_existing(const char* text) {
  static std::string result;
  result.clear();
  result.reserve(100);
  // Without quoting backslashes and archive members, each word is a name list of its
  // own, and the commonest patterns are listed straight from the directory cache.
  std::string_view all(text);
  if (all.find_first_of("\\(") != std::string_view::npos) {
    append_existing(std::string(all), result);
    return result.c_str();
  }
  std::size_t i = 0;
  while (true) {
    while (i < all.size() && is_blank(all[i])) ++i;
    if (i == all.size()) break;
    std::size_t end = i;
    while (end < all.size() && !is_blank(all[end])) ++end;
    std::string_view word = all.substr(i, end - i);
    if (!dir_glob_existing(word, result)) append_existing(std::string(word), result);
    i = end;
  }
  return result.c_str();
}

}  // namespace mk
