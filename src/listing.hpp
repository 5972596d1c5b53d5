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

// The 2N lower-case hex digits of the low 4N bits of v (N = 1, 2 or 4 bytes),
// most significant first, as the bytes of a word from its lowest byte on:
// each nibble is moved into a byte of its own, and 0-9 become '0'-'9' and
// 10-15 'a'-'f' in all bytes at once ('0' added, and 'a' - '0' - 10 more where
// the nibble plus 6 carries into bit 4). The same as printf's "%0*x".
template <int N>
constexpr uint64_t hex_word(uint32_t v) {
  static_assert(N == 1 || N == 2 || N == 4);
  uint64_t x;
  if constexpr (N == 4)
    x = v >> 16 | uint64_t{v & 0xffff} << 32;  // the high half first
  else
    x = N == 2 ? v & 0xffff : v & 0xff;
  if constexpr (N >= 2)  // in each half, its high byte first
    x = (x >> 8 & 0x000000ff000000ffu) | (x & 0x000000ff000000ffu) << 16;
  x = (x >> 4 & 0x000f000f000f000fu) | (x & 0x000f000f000f000fu) << 8;  // high nibble first
  const uint64_t ones = 0x0101010101010101u >> (64 - 16 * N);
  return x + 0x30 * ones + ((x + 6 * ones) >> 4 & ones) * 0x27;
}

class Listing : public LineSink {
 public:
  Listing(Context& ctx, const Symbols& sym) : ctx_(ctx), sym_(sym) {}

  // The list file has just been opened (start of pass 2).
  void start_pass2() {
    out_ = ctx_.lst.get();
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
  // bytes, as list_field<2> of each.
  void list_fields3(uint32_t a, uint32_t b, uint32_t c) {
    list_header();
    if (list_level >= 0) {
      // "aaaa bbbb cccc ": 15 bytes, in two stores.
      constexpr uint64_t blank = ' ';
      const uint64_t hb = hex_word<2>(b);
      out_->write_low(hex_word<2>(a) | blank << 32 | hb << 40, 8);
      out_->write_low(hb >> 24 | blank << 8 | uint64_t{hex_word<2>(c)} << 16 | blank << 48, 7);
    }
    line_sp += 15;
  }
  void echo(const unsigned char* line, int length) override;
  void list_label();

  int line_sp = 0;     // the column, counted whether written or not
  int list_level = 0;  // written while 0 or more
  int lines = 0;       // line ends written to the list file
  int echo_line = 0;   // the list line of the last echo (from 1), 0 if not written

 private:
  void list_hex8(int32_t v);
  void list_header();
  // Characters that hold no line end, counted in line_sp.
  void list_run(const char* s, int n) {
    if (list_level >= 0) out_->write(s, static_cast<std::size_t>(n));
    line_sp += n;
  }

  Context& ctx_;
  const Symbols& sym_;
  OutStream* out_ = nullptr;
};

}  // namespace orvik
