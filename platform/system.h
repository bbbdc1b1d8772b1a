// System facts: the default command interpreter, the program search path, the load
// average and the memory page size. (The identities of the process: platform/identity.h; the program
// search itself: platform/progsearch.h.)
//
// The default interpreter here is "/bin/sh"; MAKE_SHELL, COMSPEC and OS2_SHELL are
// still consulted first by the callers. PATH is split at ":" and, when empty, is
// "/bin:/usr/bin".
#pragma once

#include <cstddef>

namespace platform {

inline constexpr const char* default_interpreter = "/bin/sh";
inline constexpr char path_list_separator = ':';
inline constexpr const char* default_search_path = "/bin:/usr/bin";
// Tried after the bare name when a program is searched for.
inline constexpr const char* program_extensions[] = {".exe", ".com", ".cmd", ".bat"};

// The one-minute load average; false when the system cannot tell.
bool load_average(double* one_minute);

// The size of a memory page (4096 when the system cannot tell).
std::size_t page_size();

}  // namespace platform
