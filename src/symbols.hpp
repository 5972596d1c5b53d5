// The symbol table: labels, assigned symbols, the location counters @ and @@
// and the separators of label blocks, with local, block and global scopes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "messages.hpp"

namespace orvik {

class Symbols {
 public:
  static constexpr int kMaxIndex = 5000;   // entries 0..5000
  static constexpr int kBufMark = 40000;   // a new name may begin up to here
  static constexpr int kSlots = kMaxIndex + 2;  // entries and the end marker

  explicit Symbols(Context& ctx);

  // Entry i's name (not for separators).
  std::string_view name(int i) const {
    return {lab_buf.data() + lab_pa[i],
            static_cast<std::size_t>(lab_pa[i + 1] - lab_pa[i] - 1)};
  }

  int find_lab(std::string_view name) const;
  void ins_lab(std::string_view name, int32_t value, int kind);
  int get_lab(std::string_view name, int32_t& value) const;
  void label_block();

  void setup_pass1();
  void setup_pass2();

  std::vector<char> lab_buf;  // the names, NUL-terminated, one after the other
  int lab_pa[kSlots];         // where each name begins in lab_buf
  int32_t lab_wert[kSlots];   // values
  int8_t lab_guelt[kSlots];   // kinds: 0 separator, 1 local, 2 block,
                              // 3 global, 4 @-name; negative: unresolved
  int lab_last = -1;          // the last entry
  int lab_block = 2;          // where the current label block begins
  int lab_lokal = 2;          // where the search for a local name begins

 private:
  // The kind of entry i; every slot past the end marker reads as 0.
  int kind_at(int i) const { return i <= lab_last ? lab_guelt[i] : 0; }

  Context& ctx_;
};

}  // namespace orvik
