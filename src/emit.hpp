// The three emitters: every byte of object code passes through them. In pass 2
// (and in pass 1 while it writes ahead) they list the code and append it to
// the BIN file; in both passes they advance the location counters @ and @@.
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
  void start_pass2(OutStream* bin) {
    bin_ = bin;
    odd = 0;
    bytes = 0;
  }
  // Where the code goes while it is written (Context::writing): the BIN
  // file, or the scratch file of pass 1 writing ahead.
  void write_to(OutStream* bin) { bin_ = bin; }

  // Inline: the instructions and data directives call them per word, and
  // their pass 1 is two additions.
  void aus_byte(int v);
  void aus_word(int v);
  void aus_long(int32_t v);
  // aus_word of a, b and c. The three words of an instruction usually begin
  // a list line, where none of them can wrap it (the header and three fields
  // end at column 35): then the header and the fields are written at once,
  // when both buffers have room for them, so that no write can reach a
  // file's limit between the words.
  void aus_words3(int a, int b, int c);

  // aus_byte of each of the n bytes at s, each followed by aus_byte(0) with
  // ZeroAfter: the bytes of a string. Pass 1 moves the counters at once as
  // the calls would, by the bytes and the words they complete.
  template <bool ZeroAfter>
  void aus_string(const unsigned char* s, uint32_t n);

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

inline void Emitter::aus_byte(int v) {
  if (ctx_.writing) {
    if (lst_.line_sp > 36) lst_.list_char('\n');
    lst_.list_field<1>(static_cast<uint32_t>(v));
    bin_->put(v & 0xff);
  }
  ++bytes;
  // The second byte of a word completes it: no jump on which one this is,
  // as a string's bytes take turns.
  advance(static_cast<uint32_t>(odd));
  odd ^= 1;
}

template <bool ZeroAfter>
inline void Emitter::aus_string(const unsigned char* s, uint32_t n) {
  if (ctx_.writing) {
    for (uint32_t i = 0; i < n; ++i) {
      aus_byte(s[i]);
      if (ZeroAfter) aus_byte(0);
    }
    return;
  }
  const uint32_t count = ZeroAfter ? 2 * n : n;
  bytes += count;
  advance((static_cast<uint32_t>(odd) + count) / 2);
  odd = static_cast<int>((static_cast<uint32_t>(odd) + count) & 1u);
}

inline void Emitter::aus_word(int v) {
  if (ctx_.writing) {
    if (lst_.line_sp > 34) lst_.list_char('\n');
    lst_.list_field<2>(static_cast<uint32_t>(v));
    const auto u = static_cast<uint32_t>(v);
    bin_->write_low((u >> 8 & 0xff) | (u & 0xff) << 8, 2);
  }
  bytes += 2;
  advance(1);
}

inline void Emitter::aus_long(int32_t v) {
  if (ctx_.writing) {
    if (lst_.line_sp > 30) lst_.list_char('\n');
    lst_.list_field<4>(static_cast<uint32_t>(v));
    const auto u = static_cast<uint32_t>(v);
    bin_->write_low((u >> 24) | (u >> 8 & 0xff00) | (u & 0xff00) << 8 | (u & 0xff) << 24, 4);
  }
  bytes += 4;
  advance(2);
}

inline void Emitter::aus_words3(int a, int b, int c) {
  if (!ctx_.writing || lst_.line_sp != 0 || !lst_.has_room(40) || !bin_->has_room(8)) {
    aus_word(a);
    aus_word(b);
    aus_word(c);
    return;
  }
  lst_.list_fields3(static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(c));
  const auto ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b),
             uc = static_cast<uint32_t>(c);
  const auto be = [](uint32_t u) { return uint64_t{(u >> 8 & 0xff) | (u & 0xff) << 8}; };
  bin_->write_low(be(ua) | be(ub) << 16 | be(uc) << 32, 6);
  bytes += 6;
  advance(3);
}

}  // namespace orvik
