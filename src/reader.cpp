// End of a statement line, and discarding a switched-off line.
#include "reader.hpp"

#include <limits>

namespace orvik {

// Rejects anything but blanks or a comment left on the line, hands the
// captured line to the list file in pass 2 and counts the line.
void Reader::read_eol() {
  if (last_ch == LF) {
    last_ch = 0;
  } else if (last_ch != -1) {
    while (read_char() == ' ') {
    }
    if (last_ch == LF)
      last_ch = 0;
    else if (last_ch != -1)
      ctx_.ende(78, 20);
  }
  if (ctx_.writing) sink_.echo(last_line, l_line_lang);
  l_line_lang = 0;
  ctx_.line_nr = static_cast<int>(static_cast<unsigned>(ctx_.line_nr) + 1u);
}

// Reads the rest of the line through the usual rules, without closing it.
void Reader::skip_line() {
  while (last_ch != LF && last_ch != -1) read_char();
}

namespace {

using reader_detail::kRun;
using reader_detail::kRunComment;

// Chunks of a comment: they stand for skip_comment's loop over their bytes,
// up to the first line end. Returns the bytes taken.
template <bool Capture>
long comment_chunks(const unsigned char* p, long avail, unsigned char* line) {
  long i = 0;
  while (i + chunk::kSize <= avail) {
    const int k =
        std::countr_zero(chunk::comment<Capture>(p + i - 1, Capture ? line + i : nullptr));
    i += k;
    if (k < chunk::kSize) break;
  }
  return i;
}

}  // namespace

// The rest of a comment: its bytes are delivered (and captured) up to the
// line end, which get_char returns as LF. A run from the stream's buffer
// stands for the calls of get_char over the bytes that need no conversion
// (proven alike as the fast paths of reader.hpp; gain: 2.6, 4.2, 3.9 and
// 0.4 % fewer instructions on the four bench workloads), in chunks where
// sixteen bytes may be taken (a further 1.0, 1.6 and 1.5 % fewer on data,
// labels and instructions).
void Reader::skip_comment() {
  if (last_ch != LF && last_ch != -1 && next_ch >= 0) {
    std::size_t b = static_cast<std::size_t>(next_ch);
    const bool capture = ctx_.writing != 0;
    const unsigned char* const p = in_->buffered();
    const long avail = fast_room(p, capture, std::numeric_limits<long>::max());
    unsigned char* const line = last_line + l_line_lang;
    long i = capture ? comment_chunks<true>(p, avail, line) : comment_chunks<false>(p, avail, line);
    b = p[i - 1];
    while (i < avail && (kRun.cls[b] & kRunComment) != 0) {
      if (capture) line[i] = kRun.cap[b];
      b = p[i++];
    }
    fast_end(p, i, static_cast<int>(b), capture);
  }
  while (get_char() != LF) {
  }
}

// The chunks of an operand field from byte i on, the mode changes among
// them included (field_run's loops stand for the rules): each chunk of
// kSize bytes is stored whole, folded, and then taken run by run, each run in
// one mode up to the byte that stops it (chunk_stops), which changes the mode
// as the loops would; the line end, the comma and whatever needs the general
// rules are left to the loops. Returns the bytes taken then; `mode`, `seen`
// and `strings_agree` are field_run's.
template <bool Capture>
long Reader::field_chunks(const unsigned char* p, long i, long avail, unsigned char* line, char* to,
                          long start, int& mode, unsigned& seen, bool& strings_agree) {
  using namespace reader_detail;
  constexpr unsigned whole = 1u << chunk::kSize;
  unsigned m = mode_index(mode);
  bool agree = strings_agree;
  unsigned noted = seen;
  while (i + chunk::kSize <= avail) {
    const long at = i;
    unsigned char* const text = reinterpret_cast<unsigned char*>(to) + (at - start);
    const chunk::Field c = chunk::field<Capture>(p + at - 1, Capture ? line + at : nullptr, text);
    unsigned from = 0;
    for (;;) {
      const int k = std::countr_zero(field_stops(c, m) >> from << from);
      const unsigned run = (1u << k) - (1u << from);
      // Blanks as the loops note them; in a string the bytes are not folded.
      if ((c.blank & run) != 0 && (m < 2 || !agree)) noted |= kRunBlank;
      if (m == 1 && ((c.quote1 | c.quote2) & run) != 0) {  // kParenQuote
        noted |= kRunQuote;
        agree = false;
      }
      if (m >= 2 && (c.upper & run) != 0)
        for (unsigned u = c.upper & run; u != 0; u &= u - 1)
          text[std::countr_zero(u)] = p[at + std::countr_zero(u) - 1];
      i = at + k;
      // The bytes left to the loops (kStepLeave).
      if ((((m == 0 ? c.halt | c.semi_comma : c.halt) | whole) >> k & 1) != 0) break;
      const unsigned quote = (c.quote1 >> k & 1) | (c.quote2 >> k & 1) << 1;
      const unsigned t = static_cast<unsigned>(kPackedSteps >> (4 * (4 * m + quote))) & 15;
      if ((t & kPackedQuote) != 0) noted |= kRunQuote;
      if ((t & kPackedMixed) != 0) agree = false;
      m = t & kStepMode;
      from = static_cast<unsigned>(k) + 1;
    }
    if (i < at + chunk::kSize) break;
  }
  mode = kModeOf[m];
  seen = noted;
  strings_agree = agree;
  return i;
}

template long Reader::field_chunks<true>(const unsigned char*, long, long, unsigned char*, char*,
                                         long, int&, unsigned&, bool&);
template long Reader::field_chunks<false>(const unsigned char*, long, long, unsigned char*, char*,
                                          long, int&, unsigned&, bool&);

}  // namespace orvik
