// Code emission: listing, BIN file and location counters.
#include "emit.hpp"

namespace orvik {

void Emitter::fill_words(int v, uint32_t n) {
  // A fill of millions of words is left to pass 2, where it must be written:
  // pass 1 that may still stop would write it in vain.
  if (ctx_.ahead && n > kAheadFillMost) ctx_.give_up_ahead();
  if (!ctx_.out) {
    bytes += 2 * uint64_t{n};
    advance(n);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) aus_word(v);
}

}  // namespace orvik
