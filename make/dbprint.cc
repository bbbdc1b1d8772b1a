#include "make/dbprint.h"

#include <cstdio>
#include <ctime>

#include "make/dircache.h"
#include "make/filetable.h"
#include "make/rules.h"
#include "make/searchpath.h"
#include "make/startup.h"
#include "make/switches.h"
#include "make/vars.h"
#include "platform/output.h"

namespace mk {

namespace {
bool banner_printed = false;

const char* now_text(char* buf) {
  time_t now = time(nullptr);
  const char* t = ctime_r(&now, buf);
  return t ? t : "";
}
}  // namespace

void print_version_banner_on(std::FILE* stream) {
  if (banner_printed) return;
  const char* prefix = print_data_base ? "# " : "";
  std::fprintf(stream, "%sXIL Make version %s, a rule-driven build driver\n", prefix, make_version);
  std::fprintf(stream, "%sThis program is free software, distributed with NO WARRANTY,\n", prefix);
  std::fprintf(stream, "%snot even for MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.\n", prefix);
  std::fputc('\n', stream);
  std::fflush(stream);
  banner_printed = true;
}

void print_version_banner() { print_version_banner_on(stdout); }

void data_base_print() {
  char buf[64];
  std::printf("\n# Make data base, printed on %.24s\n", now_text(buf));
  print_global_variables();
  print_directories();
  print_pattern_rules();
  print_file_table();
  print_vpath();
  std::printf("\n# Finished Make data base on %.24s\n", now_text(buf));
  platform::flush_output(stdout);  // a failure is reported at exit
}

}  // namespace mk
