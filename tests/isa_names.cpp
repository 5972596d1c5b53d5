// Prints the statement names of the core's table, one a line, each behind
// the class the highlighters show it in: "instruction add". The editors'
// tests hold the TextMate grammar and the Vim syntax against this list.
#include <cstdio>

#include "isa.hpp"

int main() {
  static const char* const kClass[] = {"instruction", "directive", "conditional"};
  for (const orvik::Mnemonic& m : orvik::mnemonics()) {
    std::printf("%s %.*s\n", kClass[static_cast<int>(orvik::name_class(m.kind))],
                static_cast<int>(m.name.size()), m.name.data());
  }
  return 0;
}
