// The table of statement names, as tools read it.
#include "isa.hpp"

namespace orvik {

// Scans the static table linearly and renders its entries as English for tools; no state is kept,
// and a returned pointer stays valid for the whole run.
const Mnemonic* find_mnemonic(std::string_view name) {
  for (const Mnemonic& m : mnemonics()) {
    if (m.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      char c = name[i];
      // Only the argument is folded, so table names must be lower case.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
      same = c == m.name[i];
    }
    if (same) return &m;
  }
  return nullptr;
}

std::string_view kind_name(MnemonicKind kind) {
  switch (kind) {
    case MnemonicKind::kInstruction: return "instruction";
    case MnemonicKind::kData: return "data directive";
    case MnemonicKind::kLayout: return "layout directive";
    case MnemonicKind::kScope: return "scope directive";
    case MnemonicKind::kConditional: return "conditional";
    case MnemonicKind::kListing: return "listing control";
  }
  // Reached only by a value that is no enumerator.
  return "";
}

std::string encoding_text(const Mnemonic& m) {
  if (m.code_words == 0) return std::string(m.emits);
  // Indexed by code_words, so an entry may have at most three.
  static const char* const kCount[] = {"", "one word: ", "two words: ", "three words: "};
  std::string s = kCount[m.code_words];
  for (int i = 0; i < m.code_words; ++i) {
    const CodeWord& w = m.code[i];
    if (i > 0) s += ", ";
    // Words follow encoding order, not operand order: "and" gives "three words: b, a+$8000,
    // c+$8000".
    s += m.operand[w.operand].name;
    if (w.bit15) s += "+$8000";
  }
  return s;
}

}  // namespace orvik
