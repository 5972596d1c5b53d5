// Statement heads and operand fields.
#include "scanner.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "charclass.hpp"
#include "chunk.hpp"

namespace orvik {

namespace {

// What get_operand notes of the bytes of a field: a NUL, a blank and a quote
// (the classes the reader's fast path reports).
constexpr unsigned kNul = 1, kBlank = reader_detail::kRunBlank, kQuote = reader_detail::kRunQuote;
static_assert(kNul != kBlank && kNul != kQuote);

struct OperandBytes {
  unsigned char of[256];
  constexpr OperandBytes() : of() {
    of[0] = kNul;
    of[static_cast<unsigned char>(' ')] = kBlank;
    of[static_cast<unsigned char>('\'')] = kQuote;
    of[static_cast<unsigned char>('"')] = kQuote;
  }
};
constexpr OperandBytes kOperandBytes{};
constexpr const unsigned char* kOperandByte = kOperandBytes.of;

// Names and operand fields are gathered in pieces of this size and appended
// to their string a piece at a time; only pass 1 has longer ones.
constexpr int kPiece = Reader::kLineMax;  // the room the reader's fast paths need

// Appends the first n characters of a piece. A short one is copied as a
// whole block of 16 and cut back, which spares a call of memcpy that would
// cost more than the copy.
void append_piece(std::string& s, const char* piece, int n) {
  constexpr int kBlock = 16;
  static_assert(kBlock <= kPiece);
  if (n <= kBlock) {
    const std::size_t size = s.size();
    s.append(piece, kBlock);
    s.resize(size + static_cast<std::size_t>(n));
  } else {
    s.append(piece, static_cast<std::size_t>(n));
  }
}

// The bytes that name_bytes takes as those of a name are the ones that
// buchzahl accepts.
constexpr bool name_bytes_agree() {
  for (int c = 0; c < 256; ++c) {
    const bool byte = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                      c == '@' || c == '#';
    if (byte != (charclass_detail::kNameChars.of[c] != 0)) return false;
  }
  return true;
}
static_assert(name_bytes_agree(), "name_bytes differs from those of a name");

}  // namespace

int Scanner::read_head() {
  for (;;) {
    head_ = name_;
    int c;  // the character after the name, when the fast path has read it
    std::size_t n = static_cast<std::size_t>(rd_.take_name(name_, c));
    if (n == 0) {
      do {
        c = rd_.read_char();
      } while (c == ' ');
      if (rd_.last_ch == -1 || c == LF) {
        name_[0] = 0;
        head_size_ = 0;
        head_key_ = 0;
        return rd_.last_ch == -1 ? 0 : 1;
      }
      if (!buchst(c)) ctx_.ende(71, 12);
      name_[n++] = static_cast<char>(c);
      c = 0;
    }
    if (c == 0) {  // the rest of the name
      while (buchzahl(c = rd_.read_char())) {
        if (head_ == name_ && n == kPiece) {
          long_name_.assign(name_, n);
          head_ = nullptr;
        }
        if (head_ == name_)
          name_[n++] = static_cast<char>(c);
        else
          long_name_.push_back(static_cast<char>(c));
      }
      if (head_ == nullptr) {
        head_ = long_name_.data();
        n = long_name_.size();
      }
    }
    head_[n] = 0;
    head_size_ = n;
    head_key_ = head_key_of(head_, n);

    // Blanks before a colon or an equals sign; the raw look-ahead decides, so
    // a TAB ends the skipping.
    if (c == ' ') {
      while (rd_.next_ch == ' ') rd_.read_char();
      if (rd_.next_ch == ':' || rd_.next_ch == '=') c = rd_.read_char();
    }
    if (c == '=') {
      while (rd_.next_ch == ' ') rd_.read_char();
      if (head_ == name_) {
        name_[n] = name_[0];
        name_[n + 1] = 0;
      } else {
        long_name_.push_back(long_name_[0]);
        head_ = long_name_.data();
      }
      head_size_ = n + 1;
      if (rd_.next_ch == '=') {
        rd_.read_char();
        head_[0] = ':';
      } else {
        head_[0] = '=';
      }
      head_key_ = head_key_of(head_, head_size_);
      return 1;
    }
    if (c == LF || c == ' ') return 1;
    if (c != ':') ctx_.ende(72, 12);

    // A label: one colon for a block symbol, two for a global one.
    while (rd_.next_ch == ' ') rd_.read_char();
    Kind kind = kBlock;
    if (rd_.next_ch == ':') {
      rd_.read_char();
      kind = kGlobal;
    }
    if (if_wert_ >= 0) {
      if (head_[0] == '_') kind = kLocal;
      sym_.ins_lab(head(), sym_.lab_wert[kAt], kind);
    }
  }
}

std::string_view Scanner::assigned_name() {
  head_[0] = head_[head_size_ - 1];
  head_[--head_size_] = 0;
  return head();
}

void Scanner::get_operand(std::string& field) {
  const std::string_view text = operand_text(field);
  if (text.data() != field.data()) field.assign(text.data(), text.size());
}

std::string_view Scanner::operand_rest(std::string& field, int n, unsigned seen, bool ended) {
  field.clear();
  if (!ended) {
    // The rest through read_char; whole pieces of a long field go to `field`.
    int c;
    if (n == 0) {
      do {
        c = rd_.read_char();
      } while (c == ' ');
    } else {
      c = rd_.read_char();
    }
    for (; c != LF; c = rd_.read_char()) {
      if (n == kPiece) {
        field.append(text_, kPiece);
        n = 0;
      }
      seen |= kOperandByte[c & 0xff];
      text_[n++] = static_cast<char>(c);
    }
  }
  if (field.empty()) {
    if ((seen & (kNul | kBlank | kQuote)) == kBlank) {
      // Blanks only at the end, as before a comment, are all that del_blank
      // would remove, and they stand before no name.
      while (n > 0 && text_[n - 1] == ' ') --n;
      if (std::memchr(text_, ' ', static_cast<std::size_t>(n)) == nullptr) seen &= ~kBlank;
    }
    // Without a blank, del_blank would keep every byte; without a NUL the
    // field is all there is.
    if ((seen & (kNul | kBlank)) == 0) {
      text_[n] = 0;
      return {text_, static_cast<std::size_t>(n)};
    }
  }
  append_piece(field, text_, n);
  // The field is zero-terminated text: a NUL ends it.
  if (seen & kNul) field.resize(field.find('\0'));
  if (seen & kBlank) del_blank(field);
  return field;
}

namespace {

// After a run of blanks that ends at r, in the n bytes at d: whether the
// part behind it would continue a name or number that `before`, the byte
// kept last (0 for none), ends. Only a size suffix may stand apart: ".b",
// ".w" or ".l" followed by the end, "(" or "{".
bool joins(const char* d, std::size_t n, std::size_t r, int before) {
  if (r == n || !buchzahl(d[r]) || !buchzahl(before)) return false;
  if (d[r] == '.' && r + 1 < n && (d[r + 1] == 'b' || d[r + 1] == 'w' || d[r + 1] == 'l')) {
    std::size_t k = r + 2;
    while (k < n && d[k] == ' ') ++k;
    if (k == n || d[k] == '(' || d[k] == '{') return false;
  }
  return true;
}

// At the blank or the quote in[r], of the n bytes at in: the run of blanks
// skipped, or the string copied to out + w up to its closing quote (out may
// be in itself, as w <= r). Whether the blanks join two parts of a name or
// number (site 68).
[[gnu::always_inline]] inline bool blanks_or_string(const char* in, std::size_t n, std::size_t& r,
                                                    char* out, std::size_t& w) {
  const char c = in[r];
  if (c == ' ') {
    do {
      ++r;
    } while (r < n && in[r] == ' ');
    return joins(in, n, r, w > 0 ? out[w - 1] : '\0');
  }
  out[w++] = c;
  ++r;
  while (r < n && in[r] != c) out[w++] = in[r++];
  if (r < n) out[w++] = in[r++];
  return false;
}

}  // namespace

// Plain text runs up to a blank or a quote; a string is kept as it is, up to
// its closing quote; a run of blanks goes, and the part behind it may not
// continue a name or number that stands before it. Every byte but those
// blanks is kept, so the byte last kept is the one before the blanks.
void Scanner::del_blank(std::string& s) {
  const std::size_t n = s.size();
  // A field of a line goes sixteen bytes at a time, from a copy with room
  // behind it to a buffer of the same size: each chunk is stored whole where
  // its bytes go, and counts up to its first blank or quote, where the rules
  // take over; the copies back and forth cost less than a jump on every
  // byte (gain on the expressions workload, a tenth of whose lines have
  // blanks in their operands: 1.8 % fewer instructions, about 1,000
  // instead of 1,680 for a field of about a hundred bytes).
  constexpr std::size_t kRoom = Reader::kLineMax;
  if (n <= kRoom) {
    char in[kRoom + chunk::kSize], out[kRoom + chunk::kSize];
    std::copy_n(s.data(), n, in);
    std::memset(in + n, 0, chunk::kSize);  // no blank or quote: runs stop at n
    const auto* bytes = reinterpret_cast<const unsigned char*>(in);
    std::size_t r = 0, w = 0;  // read and write positions, w <= r
    while (r < n) {
      const chunk::Bytes x = chunk::Bytes::load(bytes + r);
      x.store(reinterpret_cast<unsigned char*>(out + w));
      const unsigned stops = (x.eq(' ') | x.eq('\'') | x.eq('"')).bits() | 1u << chunk::kSize;
      const auto run = static_cast<std::size_t>(std::countr_zero(stops));
      r += run;
      w += run;
      if (r >= n) {  // past the end, into the zero bytes
        w -= r - n;
        break;
      }
      if (run == chunk::kSize) continue;
      if (blanks_or_string(in, n, r, out, w)) ctx_.ende(68, 17);
    }
    std::memcpy(s.data(), out, w);
    s.resize(w);
    return;
  }
  char* const d = s.data();
  std::size_t r = 0, w = 0;  // read and write positions, w <= r
  while (r < n) {
    const char c = d[r];
    if (c == ' ' || c == '\'' || c == '"') {
      if (blanks_or_string(d, n, r, d, w)) ctx_.ende(68, 17);
    } else {
      d[w++] = c;
      ++r;
    }
  }
  s.resize(w);
}

}  // namespace orvik
