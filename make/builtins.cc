#include "make/builtins.h"

#include "make/filetable.h"
#include "make/vars.h"

namespace mk {

void install_default_suffixes() {
  file_enter(".SUFFIXES");
  variable_define("SUFFIXES", "", origin_default, false);
}
void install_default_suffix_rules() {}
void define_default_variables() {}
void install_default_pattern_rules() {}

}  // namespace mk
