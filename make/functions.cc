#include "make/functions.h"

namespace mk {

// Not built yet: no reference names a function.
bool function_call(char**, const char**) { return false; }

}  // namespace mk
