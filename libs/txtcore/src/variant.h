// The routines of this directory are shared by the libraries of the utility support
// family. Where a library's routine behaves differently, the difference is chosen at
// compile time: a library built with TXTCORE_WALKCORE_VARIANT defined gets the
// behaviour of the file-walking library (see each routine's comment).
#pragma once

#ifdef TXTCORE_WALKCORE_VARIANT
inline constexpr bool walkcore_variant = true;
#else
inline constexpr bool walkcore_variant = false;
#endif
