// Feeds arbitrary bytes to make's reader as the contents of a makefile, then expands
// the variables it defined. $(shell) is switched off and no command line ever runs;
// the wildcard matcher sees a small made-up directory instead of the real file system.
//
// A fatal message ends make with exit_program; here its hook unwinds back to this
// function and the state is reset for the next input. Make keeps what it reads for
// the whole run and the unwinding cannot release what a process exit would, so leak
// detection is off for this target (see options).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "make/diagnostics.h"
#include "make/expand.h"
#include "make/filetable.h"
#include "make/functions.h"
#include "make/reader.h"
#include "make/startup.h"
#include "make/state.h"
#include "make/vars.h"
#include "platform/dirscan.h"
#include "platform/files.h"

namespace {

struct fatal_exit {
  int status;
};

[[noreturn]] void unwind_instead_of_exit(int status) { throw fatal_exit{status}; }

// The only directory the wildcard matcher can read.
const char* const fake_names[] = {"a.c", "b.c", "c.h", "sub", "lib.a", nullptr};
struct fake_cursor {
  int next = 0;
};
void* fake_open(const char* directory) {
  if (std::strcmp(directory, ".") != 0 && std::strcmp(directory, "") != 0) return nullptr;
  return new fake_cursor;
}
const char* fake_read(void* cursor) {
  auto* c = static_cast<fake_cursor*>(cursor);
  return fake_names[c->next] ? fake_names[c->next++] : nullptr;
}
void fake_close(void* cursor) { delete static_cast<fake_cursor*>(cursor); }

void set_up_once() {
  static bool done = false;
  if (done) return;
  done = true;
  mk::program_name = "make";
  mk::exit_program_hook = unwind_instead_of_exit;
  mk::shell_function_disabled = true;
  platform::set_wildcard_directory_operations({fake_open, fake_read, fake_close});
}

void reset_state() { mk::reset_make_state(); }

std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// Inputs whose cost is exponential by construction (nested foreach, chains of
// variables that reference the next one twice) or that name device files are not
// interesting: any make must run them for as long as they ask. Deep nesting is: make
// follows it as far as its stack allows and then stops with a fatal message.
bool too_costly(std::string_view text) {
  return text.size() > 16384 || count(text, "$") > 120 || count(text, "foreach") > 3 ||
         count(text, "/dev") + count(text, "/proc") + count(text, "/sys") > 0;
}

}  // namespace

// Leaks are not checked for this target (see above), also not at its exit.
extern "C" int __lsan_is_turned_off() { return 1; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (too_costly(text)) return 0;
  set_up_once();
  reset_state();
  try {
    mk::makefile_read_text("fuzz.mk", text, 0);
    // Expand every variable the makefile defined, as later uses would.
    std::vector<std::string> names;
    for (auto& entry : mk::global_variable_set.table) names.push_back(entry.first);
    for (const std::string& name : names) {
      std::string ref = "$(" + name + ")";
      if (name.find_first_of("()") != std::string::npos) ref = "${" + name + "}";
      mk::expand_text(ref.c_str());
    }
  } catch (const fatal_exit&) {
  }
  reset_state();
  return 0;
}
