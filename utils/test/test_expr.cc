#include "utils/test/test_expr.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <cstdint>
#include <vector>

#include "cmdcore/cmdcore.h"
#include "platform/files.h"
#include "platform/identity.h"
#include "platform/terminal.h"

namespace test_expr {
namespace {

// A syntax error unwinds to evaluate(), which turns it into the outcome.
struct syntax_error {
  std::string message;
};

[[noreturn]] void fail(std::string message) { throw syntax_error{std::move(message)}; }

bool is(const char* a, const char* b) { return strcmp(a, b) == 0; }

bool is_binary_operator(const char* s) {
  static const char* const ops[] = {"=", "!=", "-nt", "-ot", "-ef", "-eq",
                                    "-ne", "-lt", "-le", "-gt", "-ge"};
  for (const char* op : ops)
    if (is(s, op)) return true;
  return false;
}

bool is_unary_letter(char c) { return c != '\0' && strchr("abcdefgkLhprsStuwxOGnz", c) != nullptr; }

bool is_dash_letter(const char* s) { return s[0] == '-' && s[1] != '\0' && s[2] == '\0'; }

// The status of a file; an empty name is not found.
bool examine(const char* name, struct stat* st) {
  if (*name == '\0') {
    errno = ENOENT;
    return false;
  }
  return platform::file_status(name, st) == 0;
}

bool later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

class evaluator {
 public:
  evaluator(int argc, char* const* argv) : argc_(argc), argv_(argv) {}

  bool run() {
    const int n = argc_ - 1;
    bool value;
    switch (n) {
      case 1:
        value = argv_[pos_][0] != '\0';
        ++pos_;
        break;
      case 2: value = two_arguments(); break;
      case 3: value = three_arguments(); break;
      case 4:
        if (is(argv_[pos_], "!")) {
          ++pos_;
          value = !three_arguments();
        } else {
          value = expression();
        }
        break;
      default: value = expression(); break;
    }
    if (pos_ != argc_) fail("too many arguments\n");
    return value;
  }

 private:
  int argc_;
  char* const* argv_;
  int pos_ = 1;
  long effective_uid_ = -1;  // fetched on first use by an access check

  const char* current() const { return argv_[pos_]; }
  int left() const { return argc_ - pos_; }

  bool two_arguments() {
    const int start = pos_;
    bool value;
    if (is(current(), "!")) {
      value = argv_[pos_ + 1][0] == '\0';
    } else if (is_dash_letter(current())) {
      if (!is_unary_letter(current()[1])) fail(std::string(current()) + ": unary operator expected\n");
      if (current()[1] == 't') {
        // The operand names the descriptor when it is an integer; else standard output.
        int fd;
        value = platform::is_terminal(parse_integer(argv_[pos_ + 1], &fd) ? fd : 1);
      } else {
        value = unary_operator();
      }
    } else {
      fail("argument expected\n");
    }
    pos_ = start + 2;
    return value;
  }

  bool three_arguments() {
    if (is(current(), "!")) {
      ++pos_;
      return !two_arguments();
    }
    if (is_binary_operator(argv_[pos_ + 1])) return binary_operator();
    if (is(argv_[pos_ + 1], "-a") || is(argv_[pos_ + 1], "-o") || current()[0] == '(')
      return expression();
    fail(std::string(argv_[pos_ + 1]) + ": binary operator expected\n");
  }

  // The general grammar: disjunctions of conjunctions of terms, a term being any
  // number of "!" before a parenthesised expression or a primary. Parsed without
  // recursion, so that no depth of parentheses can exhaust the stack: each "(" keeps
  // the state of the expression around it on a stack of its own. Both sides of -a
  // and -o are always evaluated: an error on the right is reported even when the
  // left side already decides.
  bool expression() {
    if (pos_ >= argc_) fail("argument expected\n");
    // The expression being parsed: the value of its -o operands so far and of the -a
    // operands of the current one, and whether each has begun.
    struct level {
      bool negate = false;  // the "!"s before this level's "(" (kept by the level inside)
      bool any = false, conjunction = false;
      bool has_any = false, has_conjunction = false;
    };
    std::vector<level> outer;
    level now;
    for (;;) {
      // A term.
      if (pos_ >= argc_) fail("argument expected\n");
      bool negate = false;
      while (pos_ < argc_ && is(current(), "!")) {
        ++pos_;
        negate = !negate;
      }
      if (pos_ >= argc_) fail("argument expected\n");
      if (is(current(), "(")) {
        ++pos_;
        if (pos_ >= argc_) fail("argument expected\n");
        outer.push_back(now);
        now = level{};
        now.negate = negate;
        continue;
      }
      bool value = primary() != negate;
      // The term is complete; so may be the expressions it ends.
      for (;;) {
        now.conjunction = now.has_conjunction ? now.conjunction && value : value;
        now.has_conjunction = true;
        if (pos_ < argc_ && is(current(), "-a")) {
          ++pos_;
          break;
        }
        now.any = now.has_any ? now.any || now.conjunction : now.conjunction;
        now.has_any = true;
        now.has_conjunction = false;
        if (pos_ < argc_ && is(current(), "-o")) {
          ++pos_;
          break;
        }
        if (outer.empty()) return now.any;
        if (pos_ >= argc_) fail("argument expected\n");
        if (!is(current(), ")")) fail(std::string("')' expected, found ") + current() + "\n");
        ++pos_;
        value = now.any != now.negate;
        now = outer.back();
        outer.pop_back();
      }
    }
  }

  // A term that is not "!" or "(": a binary comparison, a unary test or a string.
  bool primary() {
    if (left() >= 3 && is_binary_operator(argv_[pos_ + 1])) return binary_operator();
    if (left() >= 4 && is(current(), "-l") && is_binary_operator(argv_[pos_ + 2]))
      return binary_operator();
    if (is_dash_letter(current())) {
      if (!is_unary_letter(current()[1])) fail(std::string(current()) + ": unary operator expected\n");
      return unary_operator();
    }
    const bool value = current()[0] != '\0';
    ++pos_;
    return value;
  }

  // One side of a binary comparison: a string, or the length of one ("-l STRING").
  struct operand {
    const char* text;
    bool is_length = false;
    long length = 0;
  };

  bool binary_operator() {
    operand lhs{current()};
    int op = pos_ + 1;
    if (is(current(), "-l")) {
      if (pos_ + 2 >= argc_) fail("argument expected\n");
      if (!is_binary_operator(argv_[pos_ + 2]) || pos_ + 3 >= argc_)
        fail(std::string(argv_[pos_ + 2]) + ": binary operator expected\n");
      lhs = operand{argv_[pos_ + 1], true, static_cast<long>(strlen(argv_[pos_ + 1]))};
      op = pos_ + 2;
    }
    const char* oper = argv_[op];
    int last = op + 1;
    operand rhs{argv_[op + 1]};
    if (argc_ - (op + 1) >= 2 && is(argv_[op + 1], "-l")) {
      rhs = operand{argv_[op + 2], true, static_cast<long>(strlen(argv_[op + 2]))};
      last = op + 2;
    }
    pos_ = last + 1;

    if (is(oper, "=") || is(oper, "!=")) {
      // A length compares as its decimal text.
      const std::string a = lhs.is_length ? std::to_string(lhs.length) : lhs.text;
      const std::string b = rhs.is_length ? std::to_string(rhs.length) : rhs.text;
      return (a == b) == is(oper, "=");
    }
    if (is(oper, "-nt") || is(oper, "-ot") || is(oper, "-ef")) {
      if (lhs.is_length || rhs.is_length) fail(std::string(oper) + " does not accept -l\n");
      struct stat a, b;
      if (!examine(lhs.text, &a) || !examine(rhs.text, &b)) return false;
      if (is(oper, "-nt")) return later(a.st_mtim, b.st_mtim);
      if (is(oper, "-ot")) return later(b.st_mtim, a.st_mtim);
      return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }
    // Integer comparisons.
    int a, b;
    if (lhs.is_length)
      a = static_cast<int>(lhs.length);
    else if (!parse_integer(lhs.text, &a))
      fail(std::string("integer expression expected before ") + oper + "\n");
    if (rhs.is_length)
      b = static_cast<int>(rhs.length);
    else if (!parse_integer(rhs.text, &b))
      fail(std::string("integer expression expected after ") + oper + "\n");
    if (is(oper, "-eq")) return a == b;
    if (is(oper, "-ne")) return a != b;
    if (is(oper, "-lt")) return a < b;
    if (is(oper, "-le")) return a <= b;
    if (is(oper, "-gt")) return a > b;
    return a >= b;  // -ge
  }

  bool unary_operator() {
    const char letter = current()[1];
    ++pos_;
    if (letter == 't') {
      int fd = 1;
      if (pos_ < argc_ && parse_integer(current(), &fd))
        ++pos_;
      else
        fd = 1;
      return platform::is_terminal(fd);
    }
    if (pos_ >= argc_) fail("argument expected\n");
    const char* arg = argv_[pos_++];
    struct stat st;
    switch (letter) {
      case 'n': return arg[0] != '\0';
      case 'z': return arg[0] == '\0';
      case 'L':
      case 'h': return false;  // the argument is consumed, the file not examined
      default: break;
    }
    if (!examine(arg, &st)) return false;
    const mode_t type = st.st_mode & S_IFMT;
    switch (letter) {
      case 'a':
      case 'e': return true;
      case 'f': return type == S_IFREG || type == 0;
      case 'd': return type == S_IFDIR;
      case 'c': return type == S_IFCHR;
      case 'p': return type == S_IFIFO;
      case 'S': return type == S_IFSOCK;
      case 'b':
      case 'k': return false;
      case 'u': return (st.st_mode & S_ISUID) != 0;
      case 'g': return (st.st_mode & S_ISGID) != 0;
      case 's': return st.st_size > 0;
      case 'O': return st.st_uid == platform::effective_user_id();
      case 'G': return st.st_gid == platform::effective_group_id();
      case 'r': return access_granted(st, 4);
      case 'w': return access_granted(st, 2);
      case 'x': return access_granted(st, 1);
      default: return false;
    }
  }

  bool access_granted(const struct stat& st, unsigned request) {
    if (effective_uid_ < 0) effective_uid_ = static_cast<long>(platform::effective_user_id());
    const uid_t euid = static_cast<uid_t>(effective_uid_);
    if (euid == 0) {
      if (request != 1) return true;
      if (st.st_mode & 0111) return true;
    }
    unsigned bits = request;
    if (st.st_uid == euid)
      bits <<= 6;
    else if (group_member(st.st_gid))
      bits <<= 3;
    return (st.st_mode & bits) != 0;
  }
};

}  // namespace

bool parse_integer(const char* s, int* value) {
  while (*s == ' ' || *s == '\t') ++s;
  if (*s == '\0') return false;
  bool negative = false;
  if (*s == '+' || *s == '-') {
    negative = *s == '-';
    ++s;
  }
  if (*s < '0' || *s > '9') return false;
  // A value outside the 32-bit range is no integer (it never wraps round to another).
  const std::int64_t limit = negative ? std::int64_t{INT32_MAX} + 1 : INT32_MAX;
  std::int64_t v = 0;
  bool too_large = false;
  while (*s >= '0' && *s <= '9') {
    v = v * 10 + (*s++ - '0');
    if (v > limit) {
      too_large = true;
      v = limit;
    }
  }
  while (*s == ' ' || *s == '\t') ++s;
  if (*s != '\0' || too_large) return false;
  *value = static_cast<int>(negative ? -v : v);
  return true;
}

outcome evaluate(int argc, char* const* argv) {
  outcome result;
  try {
    evaluator e(argc, argv);
    result.value = e.run();
  } catch (const syntax_error& error) {
    result.syntax_error = true;
    result.message = error.message;
  }
  return result;
}

}  // namespace test_expr
