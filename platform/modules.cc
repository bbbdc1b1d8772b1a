#include "platform/modules.h"

#include <dlfcn.h>

#include <cstring>

#include "platform/rexx.h"

namespace platform {

namespace {
const char* library_for(const char* name) {
  if (std::strcmp(name, "REXX") == 0 || std::strcmp(name, "REXXAPI") == 0) return rexx_library_name();
  return name;
}
}  // namespace

int load_module(const char* name, char* failing, std::size_t failing_size, module_handle* handle) {
  void* h = dlopen(library_for(name), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    if (failing != nullptr && failing_size > 0) {
      std::strncpy(failing, name, failing_size - 1);
      failing[failing_size - 1] = '\0';
    }
    return module_not_found;
  }
  *handle = h;
  return 0;
}

int query_procedure(module_handle module, const char* name, void** address) {
  if (module == nullptr) return invalid_module_handle;
  dlerror();
  void* p = dlsym(module, name);
  if (p == nullptr) return procedure_not_found;
  *address = p;
  return 0;
}

int free_module(module_handle module) {
  if (module == nullptr) return invalid_module_handle;
  return dlclose(module) == 0 ? 0 : invalid_module_handle;
}

}  // namespace platform

namespace platform {
bool address_in_loaded_module(const void* address) {
  Dl_info info;
  return address != nullptr && dladdr(address, &info) != 0 && info.dli_fname != nullptr;
}
}  // namespace platform
