// The implicit rule search: finding a pattern rule, possibly through a chain of
// intermediate files, for a target that has no command script of its own.
#pragma once

namespace mk {

struct file_record;

// True when a rule was found; the file then has its dependencies, stem, script and
// also_makes. A failed search leaves the file unchanged.
bool find_implicit_rule(file_record* file, unsigned depth);
// One search; `archive` matches the member part "(...)" of an archive member name;
// `recursions` counts the nesting of searches for intermediate files.
bool pattern_search(file_record* file, bool archive, unsigned depth, unsigned recursions);

}  // namespace mk
