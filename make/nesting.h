// How deep make may recurse while it follows nested input.
//
// Expansion follows variables that name variables and functions within functions;
// the goal update follows chains of dependencies. Both recurse as deep as the input
// nests, on the large stack that make runs on; when even that is nearly used up, the
// run ends with a fatal message (status 2) instead of a crash.
#pragma once

#include <cstddef>

#include "platform/stack.h"

namespace mk {

// The stack make runs on (reserved, not used until needed): room for tens of
// thousands of nested levels of each kind.
inline constexpr std::size_t main_stack_size = std::size_t{1} << 30;

// What is kept free below the deepest level: enough for the fatal message and for the
// work of one level.
inline constexpr std::size_t stack_reserve = std::size_t{512} << 10;

inline bool nesting_too_deep() { return platform::stack_room() < stack_reserve; }

}  // namespace mk
