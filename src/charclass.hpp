// The identifier classes shared by the statement scanner and the expression
// evaluator, and the string equality used for mnemonics.
#pragma once

namespace orvik {

// May begin a name: a-z . _ @ #  (decided on the low 8 bits).
inline int buchst(int c) {
  c &= 0xff;
  return (c >= 'a' && c <= 'z') || c == '.' || c == '_' || c == '@' || c == '#';
}

// May continue a name: everything that may begin one, and the digits.
inline int buchzahl(int c) {
  return buchst(c) || ((c & 0xff) >= '0' && (c & 0xff) <= '9');
}

// 1 if the two zero-terminated strings are equal, else 0.
inline int cmps(const char* a, const char* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

}  // namespace orvik
