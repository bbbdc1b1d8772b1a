#include "make/rules.h"

#include <cstdio>

namespace mk {

void convert_suffix_rules() {}
void count_pattern_rule_limits() {}
void print_pattern_rules() { std::fputs("\n# Implicit Rules\n\n# No implicit rules.\n", stdout); }

}  // namespace mk
