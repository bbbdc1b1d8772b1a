// The built-in text functions: $(subst ...), $(patsubst ...), ... $(shell ...).
#pragma once

#include <string>

namespace mk {

// Function codes, in table order.
enum function_code : int {
  fn_subst = 0,
  fn_addsuffix,
  fn_addprefix,
  fn_dir,
  fn_notdir,
  fn_suffix,
  fn_basename,
  fn_wildcard,
  fn_firstword,
  fn_word,
  fn_words,
  fn_findstring,
  fn_strip,
  fn_join,
  fn_patsubst,
  fn_filter,
  fn_filter_out,
  fn_foreach,
  fn_sort,
  fn_origin,
  fn_shell,
  // Functions of today's makefiles, after the classic ones.
  fn_if,
  fn_or,
  fn_and,
  fn_call,
  fn_eval,
  fn_value,
  fn_error,
  fn_warning,
  fn_info,
  fn_lastword,
  fn_wordlist,
  fn_abspath,
  fn_realpath,
};

struct function_entry {
  const char* name;  // null at the table end
  unsigned length;
  int code;
};
extern const function_entry function_table[];

// Offered every bracketed reference; *text points at the opening bracket. When it
// names a function, its output is appended at *out, *text is moved to the closing
// bracket, and the answer is true.
bool function_call(char** out, const char** text);

// Runs a function on its argument text [start, end) (unexpanded, the blanks after the
// name already skipped); `open` is the kind of bracket the call was written with,
// the only kind counted when the arguments are split. Returns the new output position.
char* function_run(char* out, int code, const char* start, const char* end, char open = '(');

// The existing files among the wildcard-expanded names of text, space-separated, in a
// buffer of this module that the next call reuses.
const char* wildcard_existing(const char* text);

// Runs command as $(shell ...) does: its output with the last newline dropped and
// every other newline turned into a space (nothing when it could not be run).
std::string shell_command_output(char* command);

// When set, $(shell ...) runs nothing and yields nothing (used where no program may
// be started, such as the makefile fuzzer).
extern bool shell_function_disabled;

}  // namespace mk
