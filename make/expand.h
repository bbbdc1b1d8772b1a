// Expansion of variable references and function calls, and the word and pattern
// primitives shared by the other modules.
//
// All expansion writes into one shared buffer; a result of expand_text is valid only
// until the next expansion. Positions into the buffer are carried through every
// append, since an append may move it.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace mk {

struct file_record;
struct variable_record;

// Appends counted text at `out` in the current buffer; returns the position after it.
char* buffer_append(char* out, const char* text, std::size_t length);
inline char* buffer_append(char* out, std::string_view text) {
  return buffer_append(out, text.data(), text.size());
}
// Appends the pieces a (na bytes), b and c and one space at `out`, the buffer's room
// checked once; returns the position after the space.
char* append_word(char* out, const char* a, std::size_t na, const char* b, std::size_t nb,
                  const char* c, std::size_t nc);
// The start of the current buffer (valid until the next append).
char* expansion_buffer_start();

// Expands text (length bytes, or up to its NUL when length is npos) at `out`.
char* expand_into(char* out, const char* text, std::size_t length = std::string_view::npos);

// Expands a whole text (up to its NUL, which must not lie in the buffer) at `out`, as
// expand_allocated would and with the same result, but without a buffer of its own.
char* expand_in_place(char* out, const char* text);

// Expands a text that is one call of a function (code, its unexpanded arguments
// [start, end), written with bracket `open`) at `out`, as expand_in_place would.
char* run_function_in_place(char* out, int code, const char* start, const char* end, char open);

// Runs work with a fresh expansion buffer, the current one (and the expansion in
// progress in it) set aside and put back afterwards.
void with_fresh_expansion_buffer(const std::function<void()>& work);

char* expand_text(const char* text);
// A new string (free with std::free), usable in the middle of another expansion.
char* expand_allocated(const char* text, file_record* file);
char* expand_for_file(const char* text, file_record* file);
char* expand_span(const char* start, const char* end);
char* expand_variable_value(variable_record* var);

// When [start, end) is one reference to a variable by a plain name ("$(name)",
// "${name}" or "$c", the name free of blanks, "$", ":", "=" and brackets), sets *plain
// and returns the variable as the expansion looks it up (null when it is not defined;
// an undefined variable is warned about then, as the expansion would). Lets a caller
// take a simple variable's value without expanding the text.
variable_record* plain_reference(const char* start, const char* end, bool* plain);

char* substitute_text(char* out, const char* text, const char* find, const char* replace,
                      std::size_t find_length, std::size_t replace_length, bool whole_word,
                      bool suffix_only);
char* pattern_substitute(char* out, const char* text, char* pattern, char* replace,
                         char* pattern_percent, char* replace_percent);
bool pattern_match(const char* pattern, const char* percent, const char* word);
// Whether a word matches the pattern whose text before and after its '%' is prefix and
// suffix: it begins with the one and ends with the other, without their overlapping.
inline bool matches_around_percent(std::string_view word, std::string_view prefix,
                                   std::string_view suffix) {
  return word.size() >= prefix.size() + suffix.size() && word.starts_with(prefix) &&
         word.ends_with(suffix);
}
char* find_percent(char* pattern);
char* find_unquoted_char(char* string, char c, bool blank_mode);

// The reading context, for messages about the text being expanded.
extern const char* reading_file_name;
extern unsigned reading_line;

}  // namespace mk
