// Code emission: listing, BIN file and location counters.
#include "emit.hpp"

namespace orvik {

void Emitter::fill_words(int v, uint32_t n) {
  // Fills of millions of words in all are left to pass 2, where they must be
  // written: pass 1, which may still stop or give up, would write them in
  // vain (and past a scratch file's limit, into a spoilt one).
  if (ctx_.ahead && (ahead_filled_ += n) > kAheadFillMost) ctx_.give_up_ahead();
  if (!ctx_.writing) {
    bytes += 2 * uint64_t{n};
    advance(n);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) aus_word(v);
}

}  // namespace orvik
