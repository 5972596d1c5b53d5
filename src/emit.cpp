// Code emission: listing, BIN file and location counters.
#include "emit.hpp"

namespace orvik {

void Emitter::aus_byte(int v) {
  if (ctx_.pass2) {
    if (lst_.line_sp > 36) lst_.list_char('\n');
    lst_.list_field<1>(static_cast<uint32_t>(v));
    bin_->put(v & 0xff);
  }
  ++bytes;
  if (odd) {
    advance(1);
    odd = 0;
  } else {
    odd = 1;
  }
}

void Emitter::aus_word(int v) {
  if (ctx_.pass2) {
    if (lst_.line_sp > 34) lst_.list_char('\n');
    lst_.list_field<2>(static_cast<uint32_t>(v));
    const auto u = static_cast<uint32_t>(v);
    bin_->write_low((u >> 8 & 0xff) | (u & 0xff) << 8, 2);
  }
  bytes += 2;
  advance(1);
}

void Emitter::aus_long(int32_t v) {
  if (ctx_.pass2) {
    if (lst_.line_sp > 30) lst_.list_char('\n');
    lst_.list_field<4>(static_cast<uint32_t>(v));
    const auto u = static_cast<uint32_t>(v);
    bin_->write_low((u >> 24) | (u >> 8 & 0xff00) | (u & 0xff00) << 8 | (u & 0xff) << 24, 4);
  }
  bytes += 4;
  advance(2);
}

void Emitter::fill_words(int v, uint32_t n) {
  if (!ctx_.pass2) {
    bytes += 2 * uint64_t{n};
    advance(n);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) aus_word(v);
}

}  // namespace orvik
