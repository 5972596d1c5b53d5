// The identifier classes shared by the statement scanner and the expression
// evaluator.
#pragma once

#include <initializer_list>

namespace orvik {

namespace charclass_detail {

// Bit 1: may begin a name; bit 2: a digit.
struct NameChars {
  unsigned char of[256];
  constexpr NameChars() : of() {
    for (int c = 'a'; c <= 'z'; ++c) of[c] = 1;
    for (unsigned char c : {'.', '_', '@', '#'}) of[c] = 1;
    for (int c = '0'; c <= '9'; ++c) of[c] = 2;
  }
};
inline constexpr NameChars kNameChars{};

}  // namespace charclass_detail

// May begin a name: a-z . _ @ #  (decided on the low 8 bits).
inline int buchst(int c) { return charclass_detail::kNameChars.of[c & 0xff] & 1; }

// May continue a name: everything that may begin one, and the digits.
inline int buchzahl(int c) { return charclass_detail::kNameChars.of[c & 0xff] != 0; }

}  // namespace orvik
