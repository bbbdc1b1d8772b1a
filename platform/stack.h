// The stack of the running program: a large one to run on, and how much of the
// current one is left.
//
// Makefiles nest without a fixed bound (variables that name variables, functions
// within functions, long chains of dependencies in generated makefiles), and the code
// that follows them recurses. It runs on a large stack (reserved, and only used as
// deep as the input goes), and asks stack_room() at each level, so that input deeper
// than even that ends with a message instead of a crash.
#pragma once

#include <cstddef>

namespace platform {

// Runs body(argument) on a thread with a stack of `size` bytes and returns its result;
// the calling thread only waits (with every signal blocked, so that signals reach the
// thread that runs body, which starts with the caller's signal mask). When no such
// thread can be made, body runs on the calling thread.
int run_on_large_stack(int (*body)(void*), void* argument, std::size_t size);

// Bytes of the calling thread's stack still free below the caller's frame; a very
// large value when the stack's bounds are unknown.
std::size_t stack_room();

}  // namespace platform
