#include "make/update.h"

namespace mk {

// Simplest behaviour until the update engine is built: nothing is remade.
int update_goals(dep_record*, bool) { return -1; }

file_time file_mtime(file_record* file, bool) {
  file_time t = platform::modification_time(file->name.c_str());
  file->last_modified = t;
  return t;
}

}  // namespace mk
