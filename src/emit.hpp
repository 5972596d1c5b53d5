// The three emitters: every byte of object code passes through them. In pass 2
// they list the code and append it to the BIN file; in both passes they
// advance the location counters @ and @@.
#pragma once

#include <cstdint>

#include "listing.hpp"
#include "messages.hpp"
#include "symbols.hpp"

namespace orvik {

class Emitter {
 public:
  Emitter(Context& ctx, Symbols& sym, Listing& lst) : ctx_(ctx), sym_(sym), lst_(lst) {}

  // The BIN file has just been opened (start of pass 2).
  void start_pass2() {
    bin_ = ctx_.bin.get();
    odd = 0;
    bytes = 0;
  }

  void aus_byte(int v);
  void aus_word(int v);
  void aus_long(int32_t v);

  // n fill words of value v (n > 0); in pass 1 only the counters move.
  void fill_words(int v, uint32_t n);

  int odd = 0;         // 1 while the first byte of a word waits for its second
  uint64_t bytes = 0;  // bytes emitted in this pass: the size of the BIN file

 private:
  void advance(uint32_t words) {
    sym_.lab_wert[kAt] = static_cast<int32_t>(static_cast<uint32_t>(sym_.lab_wert[kAt]) + words);
    sym_.lab_wert[kAtAt] =
        static_cast<int32_t>(static_cast<uint32_t>(sym_.lab_wert[kAtAt]) + words);
  }

  Context& ctx_;
  Symbols& sym_;
  Listing& lst_;
  OutStream* bin_ = nullptr;
};

}  // namespace orvik
