// Bringing goals up to date.
#pragma once

#include "make/filetable.h"

namespace mk {

// -1: nothing remade; 0: something remade; else the update_status of the first
// goal that failed. The chain is copied, not consumed.
int update_goals(dep_record* goals, bool makefiles);
// The file's modification time, looked up now (search paths when `search`).
file_time file_mtime(file_record* file, bool search);

}  // namespace mk
