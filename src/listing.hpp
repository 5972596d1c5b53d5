// The list file: code fields with their line headers, the echo of every source
// line at column 40, and the symbol dump after pass 2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "messages.hpp"
#include "reader.hpp"
#include "symbols.hpp"

namespace orvik {

namespace listing_detail {

// The two lower-case hex digits of every byte value, the first in the low
// byte.
struct HexPairs {
  uint16_t of[256];
  constexpr HexPairs() : of() {
    constexpr char kDigits[] = "0123456789abcdef";
    for (int b = 0; b < 256; ++b)
      of[b] = static_cast<uint16_t>(kDigits[b >> 4] | kDigits[b & 15] << 8);
  }
};
inline constexpr HexPairs kHexPairs{};

}  // namespace listing_detail

// The 2N lower-case hex digits of the low 8N bits of v (N = 1, 2 or 4 bytes),
// most significant first, as the bytes of a word from its lowest byte on: a
// pair of digits from the table for each byte. The same as printf's "%0*x".
template <int N>
constexpr uint64_t hex_word(uint32_t v) {
  static_assert(N == 1 || N == 2 || N == 4);
  uint64_t w = 0;
  for (int i = 0; i < N; ++i)
    w |= uint64_t{listing_detail::kHexPairs.of[v >> (8 * (N - 1 - i)) & 0xff]} << (16 * i);
  return w;
}

class Listing : public LineSink {
 public:
  explicit Listing(const Symbols& sym) : sym_(sym) {}

  // The list file has just been opened (start of pass 2), or pass 1 is to
  // write ahead into a scratch file.
  void start_pass2(OutStream* out) {
    out_ = out;
    line_sp = 0;
    list_level = 0;
    lines = 0;
    echo_line = 0;
  }

  void list_char(int c) {
    if (list_level >= 0) {
      out_->put(c);
      if (c == '\n') ++lines;
    }
    line_sp = c == '\n' ? 0 : line_sp + 1;
  }
  void list_byte(int b);
  // One code field: the low `Bytes` bytes of v, most significant first, and a
  // blank; the same as list_byte for each byte and list_char(' ').
  template <int Bytes>
  void list_field(uint32_t v) {
    if (line_sp == 0) list_header();
    constexpr int n = 2 * Bytes + 1;
    if constexpr (n <= 8) {
      if (list_level >= 0) out_->write_low(hex_word<Bytes>(v) | uint64_t{' '} << (8 * n - 8), n);
    } else {
      if (list_level >= 0) {
        out_->write_low(hex_word<Bytes>(v), 8);
        out_->put(' ');
      }
    }
    line_sp += n;
  }
  // Whether n more bytes of the list file stay in its buffer.
  bool has_room(std::size_t n) const { return out_->has_room(n); }
  // At the start of a list line: the header and three code fields of two
  // bytes, as list_field<2> of each; 35 bytes in five words.
  void list_fields3(uint32_t a, uint32_t b, uint32_t c) {
    if (list_level >= 0) {
      uint64_t w[5];
      header_words(w);
      // "aaaa bbbb cccc " from byte 20 on.
      constexpr uint64_t blank = ' ';
      const uint64_t hb = hex_word<2>(b);
      const uint64_t f0 = hex_word<2>(a) | blank << 32 | hb << 40;
      const uint64_t f1 = hb >> 24 | blank << 8 | hex_word<2>(c) << 16 | blank << 48;
      w[2] |= f0 << 32;
      w[3] = f0 >> 32 | f1 << 32;
      w[4] = f1 >> 32;
      out_->write_words(w, 35);
    }
    line_sp += 35;
  }
  // The list file that the rest goes to, after what was written ahead.
  void write_to(OutStream* out) { out_ = out; }
  void echo(const unsigned char* line, int length) override;
  void list_label();

  int line_sp = 0;     // the column, counted whether written or not
  int list_level = 0;  // written while 0 or more
  int lines = 0;       // line ends written to the list file
  int echo_line = 0;   // the list line of the last echo (from 1), 0 if not written

 private:
  void list_hex8(int32_t v);
  void list_header();
  // "@@: @: " with the counters as they stand, in the first three words of w
  // (20 bytes).
  void header_words(uint64_t* w) const {
    constexpr uint64_t colon_blank = ':' | ' ' << 8;
    const uint64_t at = hex_word<4>(static_cast<uint32_t>(sym_.lab_wert[kAt]));
    w[0] = hex_word<4>(static_cast<uint32_t>(sym_.lab_wert[kAtAt]));
    w[1] = colon_blank | at << 16;
    w[2] = at >> 48 | colon_blank << 16;
  }
  // Characters that hold no line end, counted in line_sp.
  void list_run(const char* s, int n) {
    if (list_level >= 0) out_->write(s, static_cast<std::size_t>(n));
    line_sp += n;
  }

  const Symbols& sym_;
  OutStream* out_ = nullptr;
};

}  // namespace orvik
