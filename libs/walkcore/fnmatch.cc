// Shell-pattern matching: "*", "?", bracket expressions with ranges and negation by
// "!" or "^", backslash escapes, and the flags FNM_PATHNAME (1), FNM_NOESCAPE (2),
// FNM_PERIOD (4), FNM_LEADING_DIR (8) and FNM_CASEFOLD (16).
//
// With FNM_PATHNAME, "?" never matches "/", a bracket expression holding "/" never
// matches, and a "*" may not start at a "/" (beyond its first character it may cover
// "/" characters, and a trailing "*" takes the whole rest of the string). A "[" without
// its closing "]" stands for itself.
#include "libs/walkcore/walkcore.h"

namespace {

constexpr int f_pathname = 1, f_noescape = 2, f_period = 4, f_leading_dir = 8, f_casefold = 16;

unsigned char fold(unsigned char c, int flags) {
  return (flags & f_casefold) && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// True when the character at s is a "leading" period that only a literal "." matches.
bool leading_period(const unsigned char* s, const unsigned char* start, int flags) {
  return (flags & f_period) && *s == '.' &&
         (s == start || ((flags & f_pathname) && s[-1] == '/'));
}

enum class bracket_result { match, no_match, not_a_bracket };

// Matches the bracket expression after "[" at p against c; *end is set past its "]".
bracket_result match_bracket(const unsigned char* p, unsigned char c, int flags,
                             const unsigned char** end) {
  bool negate = *p == '!' || *p == '^';
  if (negate) ++p;
  bool matched = false, holds_slash = false;
  bool first = true;
  unsigned char fc = fold(c, flags);
  for (;;) {
    if (*p == '\0') return bracket_result::not_a_bracket;
    if (*p == ']' && !first) break;
    first = false;
    unsigned char lo = *p++;
    if (lo == '\\' && !(flags & f_noescape)) {
      if (*p == '\0') return bracket_result::not_a_bracket;
      lo = *p++;
    }
    unsigned char hi = lo;
    if (*p == '-' && p[1] != ']' && p[1] != '\0') {
      ++p;
      hi = *p++;
      if (hi == '\\' && !(flags & f_noescape)) {
        if (*p == '\0') return bracket_result::not_a_bracket;
        hi = *p++;
      }
    }
    if (lo == '/' || (lo < '/' && hi >= '/')) holds_slash = true;
    if ((c >= lo && c <= hi) || (fc >= fold(lo, flags) && fc <= fold(hi, flags))) matched = true;
    if ((flags & f_casefold) && c >= 'a' && c <= 'z') {
      unsigned char uc = static_cast<unsigned char>(c - 'a' + 'A');
      if (uc >= lo && uc <= hi) matched = true;
    }
  }
  *end = p + 1;
  if ((flags & f_pathname) && holds_slash) return bracket_result::no_match;
  return matched != negate ? bracket_result::match : bracket_result::no_match;
}

bool match(const unsigned char* p, const unsigned char* s, const unsigned char* start, int flags) {
  for (;;) {
    unsigned char pc = *p;
    if (pc == '\0') {
      if (*s == '\0') return true;
      return (flags & f_leading_dir) && *s == '/';
    }
    switch (pc) {
      case '?':
        if (*s == '\0') return false;
        if ((flags & f_pathname) && *s == '/') return false;
        if (leading_period(s, start, flags)) return false;
        ++p;
        ++s;
        continue;

      case '*': {
        if ((flags & f_pathname) && *s == '/') return false;
        if (leading_period(s, start, flags)) return false;
        // A run of "*" and "?": each "?" takes one character.
        while (*p == '*' || *p == '?') {
          if (*p == '?') {
            if (*s == '\0') return false;
            if ((flags & f_pathname) && *s == '/') return false;
            ++s;
          }
          ++p;
        }
        if (*p == '\0') return true;
        for (const unsigned char* t = s;; ++t) {
          if (match(p, t, start, flags)) return true;
          if (*t == '\0') return false;
        }
      }

      case '[': {
        const unsigned char* end = nullptr;
        if (*s == '\0') {
          // "[" against the end of the string: only a literal "[" could, and cannot.
          return false;
        }
        bracket_result r = match_bracket(p + 1, *s, flags, &end);
        if (r == bracket_result::not_a_bracket) {
          if (*s != '[') return false;
          ++p;
          ++s;
          continue;
        }
        if (r == bracket_result::no_match) return false;
        if (leading_period(s, start, flags)) return false;
        p = end;
        ++s;
        continue;
      }

      case '\\':
        if (!(flags & f_noescape) && p[1] != '\0') {
          ++p;
          pc = *p;
        }
        [[fallthrough]];
      default:
        if (*s == '\0' || fold(pc, flags) != fold(*s, flags)) return false;
        ++p;
        ++s;
        continue;
    }
  }
}

}  // namespace

extern "C" int fnmatch(const char* pattern, const char* string, int flags) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(string);
  return match(reinterpret_cast<const unsigned char*>(pattern), s, s, flags) ? 0 : 1;
}
