// Sixteen bytes of source at a time, for the reader's fast paths: the bytes
// stored as get_char delivers them (or folded to lower case, as read_char
// returns them) and one bit per byte for each class of byte at which a run
// may stop. With SSE2 the sixteen bytes are compared in one register;
// elsewhere (WebAssembly, or with ORVIK_WORD_CHUNKS defined) in two 64-bit
// words. Each scan is written once over the operations of Bytes and Mask,
// which both give; tests/chunk_test.cpp checks both against the reader's
// tables, every byte at every position of a chunk.
#pragma once

#include <bit>
#include <cstdint>

#if defined(__SSE2__) && !defined(ORVIK_WORD_CHUNKS)
#include <emmintrin.h>
#define ORVIK_SSE2_CHUNKS 1
#endif

namespace orvik::chunk {

inline constexpr int kSize = 16;

// Bytes holds the kSize bytes of a chunk; a Mask marks some of them, and
// bits() gives bit j for byte j. The bytes compared with are ASCII.
namespace words {

using W = std::uint64_t;
inline constexpr W kOnes = 0x0101010101010101u;
inline constexpr W kHigh = 0x8080808080808080u;
inline constexpr W kLow7 = 0x7f7f7f7f7f7f7f7fu;

// 0x80 in each byte of w that is zero and 0 in every other: no carry
// crosses from one byte into the next.
constexpr W zero_bytes(W w) { return ~(((w & kLow7) + kLow7) | w | kLow7); }
// 0x80 in each byte from lo to hi (both below 128): sums of bytes below 128
// and addends up to 128 carry into no next byte.
constexpr W in_range(W w, unsigned lo, unsigned hi) {
  const W low = w & kLow7;
  return (low + kOnes * (128 - lo)) & ~(low + kOnes * (127 - hi)) & ~w & kHigh;
}
// The high bits of the eight bytes as eight bits, byte j to bit j.
constexpr unsigned gather(W m) {
  return static_cast<unsigned>(((m >> 7) * 0x0102040810204080u) >> 56);
}
constexpr bool gather_is_exact() {
  for (unsigned v = 0; v < 256; ++v) {
    W m = 0;
    for (int j = 0; j < 8; ++j)
      if ((v >> j) & 1) m |= W{0x80} << (8 * j);
    if (gather(m) != v) return false;
  }
  return true;
}
static_assert(gather_is_exact());

struct Mask {
  W lo, hi;  // 0x80 in each byte marked
  Mask operator|(Mask o) const { return {lo | o.lo, hi | o.hi}; }
  Mask operator&(Mask o) const { return {lo & o.lo, hi & o.hi}; }
  unsigned bits() const { return gather(lo) | gather(hi) << 8; }
  // The bytes from n on (n from 0 to kSize).
  static Mask from(int n) {
    const auto part = [](int m) { return m <= 0 ? kHigh : m >= 8 ? W{0} : kHigh << (8 * m); };
    return {part(n), part(n - 8)};
  }
};

struct Bytes {
  W lo, hi;
  // The bytes are put together and taken apart one by one, which compilers
  // turn into a plain load or store where the byte order allows it.
  static W load8(const unsigned char* q) {
    W w = 0;
    for (int j = 0; j < 8; ++j) w |= static_cast<W>(q[j]) << (8 * j);
    return w;
  }
  static void store8(unsigned char* d, W w) {
    for (int j = 0; j < 8; ++j) d[j] = static_cast<unsigned char>(w >> (8 * j));
  }
  static Bytes load(const unsigned char* q) { return {load8(q), load8(q + 8)}; }
  static Bytes all(unsigned char c) { return {kOnes * c, kOnes * c}; }
  void store(unsigned char* d) const {
    store8(d, lo);
    store8(d + 8, hi);
  }
  Mask eq(unsigned char c) const {
    return {zero_bytes(lo ^ (kOnes * c)), zero_bytes(hi ^ (kOnes * c))};
  }
  Mask in(unsigned char first, unsigned char last) const {
    return {in_range(lo, first, last), in_range(hi, first, last)};
  }
  // The marked bytes with d added (d below 128 and no sum above 255), or xored.
  Bytes plus(Mask m, unsigned char d) const { return {lo + (m.lo >> 7) * d, hi + (m.hi >> 7) * d}; }
  Bytes exclusive_or(Mask m, unsigned char d) const {
    return {lo ^ ((m.lo >> 7) * d), hi ^ ((m.hi >> 7) * d)};
  }
};

}  // namespace words

#if defined(ORVIK_SSE2_CHUNKS)
namespace sse2 {

struct Mask {
  __m128i v;  // 0xff in each byte marked
  Mask operator|(Mask o) const { return {_mm_or_si128(v, o.v)}; }
  Mask operator&(Mask o) const { return {_mm_and_si128(v, o.v)}; }
  unsigned bits() const { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
  // The bytes from n on (n from 0 to kSize): those whose index is above n - 1.
  static Mask from(int n) {
    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return {_mm_cmpgt_epi8(index, _mm_set1_epi8(static_cast<char>(n - 1)))};
  }
};

struct Bytes {
  __m128i v;
  static Bytes load(const unsigned char* q) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(q))};
  }
  static Bytes all(unsigned char c) { return {_mm_set1_epi8(static_cast<char>(c))}; }
  void store(unsigned char* d) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v); }
  Mask eq(unsigned char c) const {
    return {_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(c)))};
  }
  // v - first is below the length of the range as an unsigned byte, which
  // is a signed comparison once 128 is added.
  Mask in(unsigned char first, unsigned char last) const {
    const __m128i shifted = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(128 - first)));
    return {_mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(128 + last - first + 1)))};
  }
  Bytes plus(Mask m, unsigned char d) const {
    return {_mm_add_epi8(v, _mm_and_si128(m.v, _mm_set1_epi8(static_cast<char>(d))))};
  }
  Bytes exclusive_or(Mask m, unsigned char d) const {
    return {_mm_xor_si128(v, _mm_and_si128(m.v, _mm_set1_epi8(static_cast<char>(d))))};
  }
};

}  // namespace sse2
using Bytes = sse2::Bytes;
using Mask = sse2::Mask;
#else
using Bytes = words::Bytes;
using Mask = words::Mask;
#endif

// The scans. Each loads kSize bytes from q, stores them at `line` (when
// Line is set) and returns the bytes at which its run stops as bits, bit
// kSize set too: a run that takes the whole chunk stops there. The bytes
// stored in the line before the first stop are what get_char delivers.

// A comment, up to its line end; stored with each TAB as a blank.
template <bool Line, class B = Bytes>
inline unsigned comment(const unsigned char* q, unsigned char* line) {
  const B x = B::load(q);
  if (Line) x.exclusive_or(x.eq('\t'), '\t' ^ ' ').store(line);
  return (x.eq('\n') | x.eq('\r')).bits() | 1u << kSize;
}

// The blanks at the head of an operand field: the bytes that are neither a
// blank nor a TAB, as bits. The line gets kSize blanks, which is what
// get_char delivers for those before the first such byte.
template <bool Line, class B = Bytes>
inline unsigned blanks(const unsigned char* q, unsigned char* line) {
  const B x = B::load(q);
  if (Line) B::all(' ').store(line);
  return (~(x.eq(' ') | x.eq('\t')).bits() & ((1u << kSize) - 1)) | 1u << kSize;
}

// An operand field's bytes, stored as they are and folded to lower case at
// `text`, and their classes.
struct Field {
  unsigned halt;        // 0 to 13: NUL, TAB, the line ends and other controls
  unsigned semi_comma;  // ; ,
  unsigned open;        // (
  unsigned close;       // )
  unsigned quote1;      // '
  unsigned quote2;      // "
  unsigned blank;       // the blank
  unsigned upper;       // A-Z
};
template <bool Line, class B = Bytes>
inline Field field(const unsigned char* q, unsigned char* line, unsigned char* text) {
  const B x = B::load(q);
  if (Line) x.store(line);
  const auto upper = x.in('A', 'Z');
  x.plus(upper, 0x20).store(text);
  return Field{x.in(0, '\r').bits(), (x.eq(';') | x.eq(',')).bits(),
               x.eq('(').bits(),     x.eq(')').bits(),
               x.eq('\'').bits(),    x.eq('"').bits(),
               x.eq(' ').bits(),     upper.bits()};
}

// Plain text of an operand field, stored as field() stores it: the bytes at
// which its run stops (those of halt, semi_comma, open, quote1 and quote2),
// those of them that end the field there (a comma or LF), and its blanks.
struct Plain {
  unsigned stop;
  unsigned end;
  unsigned blank;
};
template <bool Line, class B = Bytes>
inline Plain plain(const unsigned char* q, unsigned char* line, unsigned char* text) {
  const B x = B::load(q);
  if (Line) x.store(line);
  x.plus(x.in('A', 'Z'), 0x20).store(text);
  const auto end = x.eq(',') | x.eq('\n');
  const auto stop = x.in(0, '\r') | x.eq(';') | end | x.eq('(') | x.eq('\'') | x.eq('"');
  return Plain{stop.bits() | 1u << kSize, end.bits(), x.eq(' ').bits()};
}

// An operand field that opens with a string (q[0] is a quote), stored at
// `line` as they are and at `text` as read_char returns them: as they are up
// to the string's end, folded after it. The string's run stops at `close`,
// the first byte after q[0] that is its quote again or up to CR (kSize when
// there is none); after that byte come the stops of plain text, its commas
// and line ends and its blanks, as plain() gives them.
struct Quoted {
  int close;
  unsigned stop;
  unsigned end;
  unsigned blank;
};
template <bool Line, class B = Bytes, class M = Mask>
inline Quoted quoted(const unsigned char* q, unsigned char* line, unsigned char* text) {
  const B x = B::load(q);
  if (Line) x.store(line);
  const auto halt = x.in(0, '\r');
  const int close = std::countr_zero((x.eq(q[0]).bits() & ~1u) | halt.bits() | 1u << kSize);
  x.plus(x.in('A', 'Z') & M::from(close + 1), 0x20).store(text);
  const auto end = x.eq(',') | x.eq('\n');
  const auto stop = halt | x.eq(';') | end | x.eq('(') | x.eq('\'') | x.eq('"');
  const unsigned after = ~0u << (close + 1);
  return Quoted{close, (stop.bits() & after) | 1u << kSize, end.bits() & after,
                x.eq(' ').bits() & after};
}

}  // namespace orvik::chunk
