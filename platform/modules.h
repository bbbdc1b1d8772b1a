// Module loading by name (DosLoadModule, DosQueryProcAddr, DosFreeModule) over the
// system's dynamic loader.
//
// A module name is given to dlopen as it stands, so the usual library search applies;
// the OS/2 names of the REXX interpreter's libraries, "REXX" and "REXXAPI", stand for
// the system REXX library (see platform/rexx.h).
#pragma once

#include <cstddef>

namespace platform {

using module_handle = void*;

// OS/2 return codes of the module calls.
inline constexpr int module_not_found = 126;      // ERROR_MOD_NOT_FOUND
inline constexpr int procedure_not_found = 127;   // ERROR_PROC_NOT_FOUND
inline constexpr int invalid_module_handle = 6;   // ERROR_INVALID_HANDLE

// Loads a module by name. Returns 0 and sets *handle, or module_not_found and copies
// the name of the module that failed (cut to fit, NUL-terminated) into `failing`.
int load_module(const char* name, char* failing, std::size_t failing_size, module_handle* handle);
// Looks up an entry of a loaded module by name. Returns 0 and sets *address, or
// procedure_not_found.
int query_procedure(module_handle module, const char* name, void** address);
// Releases a module loaded by load_module.
int free_module(module_handle module);

}  // namespace platform

namespace platform {
// Whether an address lies in the code or data of a module loaded into the process
// (the program, a library): a cheap guard before calling through an address that a
// script supplied.
bool address_in_loaded_module(const void* address);
}  // namespace platform
