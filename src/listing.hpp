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

inline constexpr char kHexDigits[] = "0123456789abcdef";

namespace listing_detail {

// The two hex digits of every byte value.
struct HexPairs {
  char of[256][2];
  constexpr HexPairs() : of() {
    for (int b = 0; b < 256; ++b) {
      of[b][0] = kHexDigits[b >> 4];
      of[b][1] = kHexDigits[b & 15];
    }
  }
};
inline constexpr HexPairs kHexPairs{};

}  // namespace listing_detail

// The N lower-case hex digits (N even, up to 8) of the low 4N bits of v, most
// significant first.
template <int N>
inline void hex_digits(char* to, uint32_t v) {
  static_assert(N % 2 == 0 && N >= 2 && N <= 8);
  for (std::ptrdiff_t i = N / 2 - 1; i >= 0; --i, v >>= 8)
    std::memcpy(to + 2 * i, listing_detail::kHexPairs.of[v & 0xff], 2);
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
    char d[2 * Bytes + 1];
    hex_digits<2 * Bytes>(d, v);
    d[2 * Bytes] = ' ';
    list_run(d, 2 * Bytes + 1);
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
