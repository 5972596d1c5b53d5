// Code emission: listing, BIN file and location counters.
#include "emit.hpp"

namespace orvik {

void Emitter::fill_words(int v, uint32_t n) {
  if (ctx_.writing) ctx_.fill_ahead(n);
  if (!ctx_.writing) {
    bytes += 2 * uint64_t{n};
    advance(n);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) aus_word(v);
}

}  // namespace orvik
