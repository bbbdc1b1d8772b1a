#include "make/diagnostics.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "make/dbprint.h"
#include "make/expand.h"
#include "make/filetable.h"
#include "make/jobs.h"
#include "make/startup.h"
#include "make/switches.h"
#include "platform/files.h"
#include "platform/output.h"

namespace mk {

const char* program_name = "make";
unsigned makelevel = 0;

namespace {

void program_prefix(FILE* out, bool fatal) {
  if (makelevel == 0)
    std::fprintf(out, "%s: ", program_name);
  else
    std::fprintf(out, "%s[%u]: ", program_name, makelevel);
  if (fatal) std::fputs("*** ", out);
}

void position_prefix(FILE* out, const char* file, unsigned line, bool fatal) {
  std::fprintf(out, "%s:%u: ", file, line);
  if (fatal) std::fputs("*** ", out);
}

bool exiting = false;
bool entered_announced = false;

// Writes one message: the prefix (a makefile position when `file` is given, else the
// program's), the text, and its end (".  Stop." when fatal); then flushes the stream.
// Messages on standard error flush standard output first, so both keep their order.
// A failed flush of standard output is remembered for the check at exit.
void vmessage(FILE* out, const char* file, unsigned line, bool fatal, const char* fmt, va_list ap) {
  if (out == stderr) platform::flush_output(stdout);
  if (file)
    position_prefix(out, file, line, fatal);
  else
    program_prefix(out, fatal);
  std::vfprintf(out, fmt, ap);
  std::fputs(fatal ? ".  Stop.\n" : "\n", out);
  platform::flush_output(out);
}

}  // namespace

#define MK_MESSAGE(out, file, line, fatal)   \
  do {                                        \
    va_list ap;                               \
    va_start(ap, fmt);                        \
    vmessage(out, file, line, fatal, fmt, ap); \
    va_end(ap);                               \
  } while (0)

void print_message(const char* fmt, ...) { MK_MESSAGE(stdout, nullptr, 0, false); }

void report_error(const char* fmt, ...) { MK_MESSAGE(stderr, nullptr, 0, false); }

void report_fatal(const char* fmt, ...) {
  MK_MESSAGE(stderr, nullptr, 0, true);
  exit_program(2);
}

void report_error_at(const char* file, unsigned line, const char* fmt, ...) {
  MK_MESSAGE(stderr, file, line, false);
}

void report_fatal_at(const char* file, unsigned line, const char* fmt, ...) {
  MK_MESSAGE(stderr, file, line, true);
  exit_program(2);
}

void report_error_here(const char* fmt, ...) {
  MK_MESSAGE(stderr, reading_file_name, reading_line, false);
}

void report_fatal_here(const char* fmt, ...) {
  MK_MESSAGE(stderr, reading_file_name, reading_line, true);
  exit_program(2);
}

#undef MK_MESSAGE

void report_system_error(const char* text, const char* name) {
  int e = errno;
  report_error("%s%s: %s", text, name, platform::error_text(e));
}

void report_system_fatal(const char* name) {
  int e = errno;
  report_fatal("%s: %s", name, platform::error_text(e));
}

void internal_error(const char* fmt, ...) {
  std::fflush(stdout);
  program_prefix(stderr, false);
  std::fputs("internal error: ", stderr);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

void* must_alloc(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) report_fatal("virtual memory exhausted");
  return p;
}

void* must_realloc(void* block, std::size_t size) {
  void* p = block ? std::realloc(block, size ? size : 1) : std::malloc(size ? size : 1);
  if (!p) report_fatal("virtual memory exhausted");
  return p;
}

char* must_strdup(const char* text) { return copy_counted(text, std::strlen(text)); }

char* copy_counted(const char* text, std::size_t n) {
  char* p = static_cast<char*>(must_alloc(n + 1));
  if (n) std::memcpy(p, text, n);
  p[n] = '\0';
  return p;
}

char* join3(const char* first, const char* second, const char* third) {
  std::size_t a = std::strlen(first), b = std::strlen(second), c = std::strlen(third);
  char* p = static_cast<char*>(must_alloc(a + b + c + 1));
  std::memcpy(p, first, a);
  std::memcpy(p + a, second, b);
  std::memcpy(p + a + b, third, c);
  p[a + b + c] = '\0';
  return p;
}

char* skip_blanks(const char* p) {
  while (is_blank(*p)) ++p;
  return const_cast<char*>(p);
}

char* token_end(const char* p) {
  while (*p && !is_blank(*p)) ++p;
  return const_cast<char*>(p);
}

char* next_token_span(const char** p, std::size_t* length) {
  const char* s = skip_blanks(*p);
  if (*s == '\0') return nullptr;
  const char* e = token_end(s);
  *p = e;
  if (length) *length = static_cast<std::size_t>(e - s);
  return const_cast<char*>(s);
}

char* find_char_in_range(const char* start, const char* limit, char c) {
  if (limit <= start) return nullptr;
  return static_cast<char*>(const_cast<void*>(std::memchr(start, c, static_cast<std::size_t>(limit - start))));
}

void print_spaces(unsigned n) {
  while (n-- > 0) std::putchar(' ');
}

void join_continued_lines(char* line) {
  char* in = std::strchr(line, '\n');
  if (!in) return;
  char* out = in;
  while (out > line && out[-1] == '\\') --out;
  while (*in) {
    // `in` is at a newline; count the backslashes directly before it in the input.
    std::size_t n = 0;
    for (char* b = in; b > line && b[-1] == '\\'; --b) ++n;
    for (std::size_t i = 0; i < n / 2; ++i) *out++ = '\\';
    ++in;  // past the newline
    if (n % 2 == 1) {
      while (is_blank(*in)) ++in;
      while (out > line && is_blank(out[-1])) --out;
      *out++ = ' ';
    } else {
      *out++ = '\n';
    }
    // Copy up to the next newline, holding back a run of backslashes that ends at it.
    // The text moves a span at a time (out never passes in, so the spans may overlap).
    while (*in && *in != '\n') {
      std::size_t plain = std::strcspn(in, "\\\n");
      std::memmove(out, in, plain);
      out += plain;
      in += plain;
      if (*in != '\\') break;
      char* run = in;
      while (*run == '\\') ++run;
      if (*run == '\n') {
        in = run;
        break;
      }
      std::memmove(out, in, static_cast<std::size_t>(run - in));
      out += run - in;
      in = run;
    }
    if (out > in) internal_error("join_continued_lines: output passed input");
  }
  *out = '\0';
}

void strip_comment(char* line) {
  char* hash = find_unquoted_char(line, '#', false);
  if (hash) *hash = '\0';
}

dep_record* duplicate_deps(const dep_record* chain) {
  dep_record* head = nullptr;
  dep_record** tail = &head;
  for (const dep_record* d = chain; d; d = d->next) {
    dep_record* c = new dep_record;
    c->name = d->name;
    c->file = d->file;
    c->newer = d->newer;
    c->commands_started = d->commands_started;
    c->read_flags = d->read_flags;
    c->directory_missing = d->directory_missing;
    c->terminal_dependency = d->terminal_dependency;
    c->order_only = d->order_only;
    *tail = c;
    tail = &c->next;
  }
  return head;
}

void (*exit_program_hook)(int status) = nullptr;

void exit_program(int status) {
  if (exit_program_hook) exit_program_hook(status);
  if (exiting) std::exit(status);
  exiting = true;
  if (print_version) print_version_banner();
  remove_intermediate_files(false);
  bool err = status != 0;
  while (children_running()) {
    reap_children(true, err);
    err = false;
  }
  if (print_data_base) data_base_print();
  if (print_directory) announce_directory(false);
  // Whatever went to standard output must have arrived: a failed write anywhere in
  // the run (a full disk, a closed pipe) is an error of the run.
  if (const int err = platform::finish_standard_output()) {
    report_error("write error: %s", platform::error_text(err));
    status = 2;
  }
  std::fflush(stderr);
  std::exit(status);
}

void announce_directory(bool entering) {
  if (!entering && !entered_announced) return;
  if (entering) entered_announced = true;
  if (print_data_base) std::fputs("# ", stdout);
  const char* what = entering ? "Entering" : "Leaving";
  if (makelevel == 0)
    std::printf("%s: %s ", program_name, what);
  else
    std::printf("%s[%u]: %s ", program_name, makelevel, what);
  if (starting_directory_known)
    std::printf("directory `%s'\n", starting_directory.c_str());
  else
    std::printf("an unknown directory\n");
  std::fflush(stdout);
}

}  // namespace mk
