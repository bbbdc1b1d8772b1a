// Path names resolved by the file system.
#pragma once

#include <string>

namespace platform {

// The absolute name of an existing file with every symbolic link, "." and ".."
// resolved; false when the file does not exist or cannot be reached.
bool real_path(const char* name, std::string& resolved);

}  // namespace platform
