// Changes to the process environment, one "NAME=VALUE" or "NAME" at a time.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "cmdcore/cmdcore.h"

extern "C" int env_update(const char* assignment) {
  if (assignment == nullptr || *assignment == '\0' || *assignment == '=') {
    errno = EINVAL;
    return -1;
  }
  const char* eq = strchr(assignment, '=');
  if (eq == nullptr) return unsetenv(assignment);
  const std::string name(assignment, static_cast<size_t>(eq - assignment));
  return setenv(name.c_str(), eq + 1, 1);
}
