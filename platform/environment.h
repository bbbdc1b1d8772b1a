// The environment of the process: the values of its variables by name. (The whole
// vector, as handed to a started program: process_environment in platform/process.h.)
#pragma once

namespace platform {

// The value of the variable `name`, or null when it is not set. The text stays valid
// until the variable is set again.
const char* environment_value(const char* name);

}  // namespace platform
