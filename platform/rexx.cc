#include "platform/rexx.h"

#include <cstdlib>
#include <cstring>

#include "platform/modules.h"

namespace platform {

const char* rexx_library_name() {
  const char* name = std::getenv("TOOLSET_REXX_LIBRARY");
  return name != nullptr && *name != '\0' ? name : "libregina.so.3";
}

namespace {
template <typename T>
bool bind(module_handle module, const char* name, T& entry) {
  void* p = nullptr;
  if (query_procedure(module, name, &p) != 0) return false;
  entry = reinterpret_cast<T>(p);
  return true;
}

bool load(rexx_entries& e) {
  module_handle module = nullptr;
  if (load_module("REXXAPI", nullptr, 0, &module) != 0) return false;
  if (bind(module, "RexxStart", e.start) && bind(module, "RexxRegisterFunctionExe", e.register_function) &&
      bind(module, "RexxDeregisterFunction", e.deregister_function) &&
      bind(module, "RexxVariablePool", e.variable_pool) &&
      bind(module, "RexxAllocateMemory", e.allocate_memory) && bind(module, "RexxFreeMemory", e.free_memory))
    return true;  // kept loaded for the life of the process
  free_module(module);
  return false;
}
}  // namespace

const rexx_entries* rexx_interface() {
  static rexx_entries entries;
  static const bool loaded = load(entries);
  return loaded ? &entries : nullptr;
}

void* rexx_allocate(std::size_t size) {
  if (const rexx_entries* r = rexx_interface()) return r->allocate_memory(static_cast<ULONG>(size));
  return std::malloc(size);
}

void rexx_free(void* p) {
  if (p == nullptr) return;
  if (const rexx_entries* r = rexx_interface()) {
    r->free_memory(p);
    return;
  }
  std::free(p);
}

}  // namespace platform
