// The built-in text functions: $(subst ...), $(patsubst ...), ... $(shell ...).
#pragma once

namespace mk {

// Offered every bracketed reference; *text points at the opening bracket. When it
// names a function, its output is appended at *out, *text is moved to the closing
// bracket, and the answer is true.
bool function_call(char** out, const char** text);

}  // namespace mk
