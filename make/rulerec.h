// Rule records and name lists: parsing names (with archive-member groups), their
// wildcard expansion, and entering a finished rule into the file table or the
// pattern-rule list.
#pragma once

#include <cstddef>
#include <string>

namespace mk {

struct dep_record;

// Name lists. Both kinds of record are dep_records: a plain name record uses only
// `next` and `name`; a dependency record also gets `file` and its flags filled in
// later by the file table (they start empty).
enum class name_kind { name, dependency };
// Parses the names at *text up to `stop` (or the end), grouping "lib(a b)" into
// "lib(a) lib(b)" and, with strip, dropping leading "./". The chain is in reverse
// text order; *text is left at the stop character or the end. The text is modified
// (quoting backslashes are removed).
dep_record* name_list_parse(char** text, char stop, name_kind kind, bool strip);
// Expands ~ and wildcards (also in archive names and members); a pattern matching
// nothing stays as it is. Consumes the chain; the result is in text order.
dep_record* name_list_glob(dep_record* chain, name_kind kind);
// The first unquoted ';' of text, or null; null also when the text holds an unquoted
// '#' (the caller looks again once the comment is gone). Quoting backslashes go.
char* semicolon_find(char* text);
// Unlinks and frees every later element with the name of an earlier one.
void duplicate_dependencies_remove(dep_record* chain);

// Finishes a rule: enters its targets (or a pattern rule) with the dependencies and
// commands. `targets` is in text order; the rule takes over both chains.
void rule_record(dep_record* targets, const char* pattern, const char* pattern_percent,
                 dep_record* dependencies, unsigned first_command_line,
                 const char* command_text, std::size_t command_length, bool double_colon,
                 const char* file_name, unsigned line_number, bool may_set_default_goal);

// A target that never becomes the default goal: the copy of a makefile read from
// standard input ends with a rule for the copy itself, which must not choose the goal
// (an empty makefile from standard input has no targets, as an empty file has).
void exclude_from_default_goal(const std::string& name);

}  // namespace mk
