// The built-in suffix list, rules and variables.
#pragma once

namespace mk {

void install_default_suffixes();
void install_default_suffix_rules();
void define_default_variables();
void install_default_pattern_rules();

}  // namespace mk
