// The character-set tables of blockconv's conversions.
#pragma once

#include <array>

namespace blockconv {

// ASCII to EBCDIC, a permutation of the 256 byte values.
extern const std::array<unsigned char, 256> ascii_to_ebcdic;
// The alternate ("ibm") table: as ascii_to_ebcdic except at 0x21, 0x5B, 0x5D, 0x7C.
extern const std::array<unsigned char, 256> ascii_to_ibm;
// EBCDIC to ASCII: the exact inverse of ascii_to_ebcdic.
extern const std::array<unsigned char, 256> ebcdic_to_ascii;

}  // namespace blockconv
