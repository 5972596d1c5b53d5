// End of a statement line, and discarding a switched-off line.
#include "reader.hpp"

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
  if (ctx_.pass2) {
    sink_.echo(last_line, l_line_lang);
    l_line_lang = 0;
  }
  ctx_.line_nr = static_cast<int>(static_cast<unsigned>(ctx_.line_nr) + 1u);
}

// Reads the rest of the line through the usual rules, without closing it.
void Reader::skip_line() {
  while (last_ch != LF && last_ch != -1) read_char();
}

// The fast paths. Each works on the bytes in the stream's buffer with the
// reader's state in locals (the bytes that they store may alias anything,
// which would make members be read again after each of them), and writes the
// state back once. A byte can be taken only while the buffer holds the byte
// after it, the new look-ahead, and in pass 2 while the line has room for it.
namespace {

using reader_detail::kRun;
using reader_detail::kRunBlank;
using reader_detail::kRunComment;
using reader_detail::kRunDigit;
using reader_detail::kRunName;
using reader_detail::kRunOperand;

}  // namespace

// How many bytes a fast path may take from p on.
long Reader::fast_room(const unsigned char* p, bool capture) const {
  long room = in_->buffer_end() - p;
  if (capture && room > kLineMax - l_line_lang) room = kLineMax - l_line_lang;
  return room;
}

// The state after `taken` bytes were taken from the look-ahead on; b is the
// new look-ahead.
void Reader::fast_end(const unsigned char* p, long taken, int b, bool capture) {
  if (taken == 0) return;
  const int last = taken == 1 ? next_ch : p[taken - 2];
  in_->consume(p + taken);
  next_ch = b;
  last_ch = kRun.cap[last];
  if (capture) l_line_lang += static_cast<int>(taken);
}

int Reader::take_name(char* to, int room, int& end) {
  return ctx_.pass2 ? name_run<true>(to, room, end) : name_run<false>(to, room, end);
}

int Reader::take_field(char* to, int room, unsigned& seen, bool& ended) {
  return ctx_.pass2 ? field_run<true>(to, room, seen, ended)
                    : field_run<false>(to, room, seen, ended);
}

template <bool Capture>
int Reader::name_run(char* to, int room, int& end) {
  end = 0;
  int b = next_ch;
  if (last_ch == LF || last_ch == -1 || instring != 0 || b < 0) return 0;
  const unsigned char* const p = in_->buffered();
  const long avail = fast_room(p, Capture);
  unsigned char* const line = last_line + l_line_lang;
  long i = 0;
  while (i < avail && (kRun.cls[b] & kRunBlank) != 0) {
    if (Capture) line[i] = ' ';
    b = p[i++];
  }
  int n = 0;
  if ((kRun.cls[b] & (kRunName | kRunDigit | kRunBlank)) == kRunName) {
    const long lim = avail - i < room ? avail : i + room;
    while (i < lim && (kRun.cls[b] & kRunName) != 0) {
      if (Capture) line[i] = static_cast<unsigned char>(b);
      to[n++] = static_cast<char>(kRun.text[b]);
      b = p[i++];
    }
    // The character that ends the name: a blank or TAB with the blanks after
    // it, or the line end.
    if (i < avail && (kRun.cls[b] & kRunName) == 0) {
      if ((kRun.cls[b] & kRunBlank) != 0) {
        do {
          if (Capture) line[i] = ' ';
          b = p[i++];
        } while (i < avail && b == ' ');
        end = ' ';
      } else if (b == LF) {
        if (Capture) line[i] = LF;
        b = p[i++];
        end = LF;
      }
    }
  }
  fast_end(p, i, b, Capture);
  return n;
}

template <bool Capture>
int Reader::field_run(char* to, int room, unsigned& seen, bool& ended) {
  ended = false;
  int b = next_ch;
  if (last_ch == LF || last_ch == -1 || instring != 0 || b < 0) return 0;
  const unsigned char* const p = in_->buffered();
  const long avail = fast_room(p, Capture);
  unsigned char* const line = last_line + l_line_lang;
  long i = 0;
  while (i < avail && (kRun.cls[b] & kRunBlank) != 0) {
    if (Capture) line[i] = ' ';
    b = p[i++];
  }
  int n = 0;
  if ((kRun.cls[b] & kRunBlank) == 0) {
    const long lim = avail - i < room ? avail : i + room;
    unsigned classes = 0;
    while (i < lim && (kRun.cls[b] & kRunOperand) != 0) {
      if (Capture) line[i] = kRun.cap[b];
      to[n++] = static_cast<char>(kRun.text[b]);
      classes |= kRun.cls[b];
      b = p[i++];
    }
    seen |= classes & kRunBlank;
    if ((b == ',' || b == LF) && i < avail) {
      if (Capture) line[i] = static_cast<unsigned char>(b);
      b = p[i++];
      ended = true;
    }
  }
  fast_end(p, i, b, Capture);
  return n;
}

// The rest of a comment: its bytes are delivered (and captured) up to the
// line end, which get_char returns as LF.
void Reader::skip_comment() {
  int b = next_ch;
  if (last_ch != LF && last_ch != -1 && b >= 0) {
    const bool capture = ctx_.pass2 != 0;
    const unsigned char* const p = in_->buffered();
    const long avail = fast_room(p, capture);
    unsigned char* const line = last_line + l_line_lang;
    long i = 0;
    while (i < avail && (kRun.cls[b] & kRunComment) != 0) {
      if (capture) line[i] = kRun.cap[b];
      b = p[i++];
    }
    fast_end(p, i, b, capture);
  }
  while (get_char() != LF) {
  }
}

}  // namespace orvik
