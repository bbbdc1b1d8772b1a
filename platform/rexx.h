// The REXX interface (RexxStart, RexxRegisterFunctionExe, RexxDeregisterFunction,
// RexxVariablePool and the REXX memory calls) through the system REXX interpreter's
// SAA library, Regina's libregina.so.3, loaded by name at run time. The environment
// variable TOOLSET_REXX_LIBRARY names another library to load instead.
//
// The types are the published ones of the SAA interface (rexxsaa.h). Buffers that the
// interpreter hands over, and result buffers given back to it, are REXX memory
// (RexxAllocateMemory / RexxFreeMemory): that is what "the OS/2 memory calls" are
// for these buffers here.
#pragma once

#define INCL_REXXSAA
#include <rexxsaa.h>

#include <cstddef>

namespace platform {

// The library that the OS/2 module names "REXX" and "REXXAPI" stand for.
const char* rexx_library_name();

// The interface entries of one loaded REXX library.
struct rexx_entries {
  decltype(&::RexxStart) start = nullptr;
  decltype(&::RexxRegisterFunctionExe) register_function = nullptr;
  decltype(&::RexxDeregisterFunction) deregister_function = nullptr;
  decltype(&::RexxVariablePool) variable_pool = nullptr;
  decltype(&::RexxAllocateMemory) allocate_memory = nullptr;
  decltype(&::RexxFreeMemory) free_memory = nullptr;
};

// The REXX library bound once for the life of the process (the imports of a library
// that links the interpreter); null when it cannot be loaded or lacks an entry.
const rexx_entries* rexx_interface();

// REXX memory: through the interpreter when it is there, else the C heap (which is
// what the interpreter uses too). A null pointer is ignored by rexx_free.
void* rexx_allocate(std::size_t size);
void rexx_free(void* p);

}  // namespace platform
