// Pattern rules and the conversion of suffix rules.
#pragma once

namespace mk {

void convert_suffix_rules();
void count_pattern_rule_limits();
void print_pattern_rules();

}  // namespace mk
