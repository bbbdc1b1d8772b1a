// National language support: the case mapping of the current locale. (Whether a
// descriptor is a terminal: is_terminal in platform/terminal.h.)
//
// The case mapping is the C library's toupper() for the locale set by the program
// (setlocale); where no locale was set it is the "C" locale's, which maps only
// "a" to "z". This stands for the OS/2 case-mapping call for the current country and
// code page.
#pragma once

namespace platform {

// Replaces every entry of the 256-byte map by its upper-case image, as the system's
// case-mapping service does for the current country and code page.
void upper_case_map(unsigned char map[256]);

}  // namespace platform
