// The character reader: the source byte by byte with one byte of look-ahead,
// its conversions (TAB, CR, comments, strings, capitals, commas), the capture
// of each line in pass 2, and the end of every statement line.
#pragma once

#include "messages.hpp"

namespace orvik {

inline constexpr int LF = '\n';

// Where the captured text of each line goes at the end of its statement in
// pass 2 (the list file). The reader knows nothing else of it.
class LineSink {
 public:
  virtual void echo(const unsigned char* line, int length) = 0;

 protected:
  ~LineSink() = default;
};

class Reader {
 public:
  static constexpr int kLineMax = 160;  // captured bytes per line in pass 2

  Reader(Context& ctx, LineSink& sink) : ctx_(ctx), sink_(sink) {}

  // The driver's reset at the start of a pass: the source is open in ctx.mac.
  void start_pass() {
    in_ = ctx_.mac.get();
    last_ch = 0;
    next_ch = in_->get();
  }

  int get_char();
  int read_char();
  void read_eol();
  void skip_line();

  int last_ch = 0;   // the current character; LF at a line end, -1 at the end
  int next_ch = -1;  // the raw byte after it
  int instring = 0;  // 0, a quote, or ')' inside parentheses; never reset
  unsigned char last_line[kLineMax];
  int l_line_lang = 0;

 private:
  static int fold(int c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; }

  Context& ctx_;
  LineSink& sink_;
  InStream* in_ = nullptr;
};

// The next character of the current line after TAB and CR conversion, or LF.
inline int Reader::get_char() {
  if (last_ch == LF || last_ch == -1) return LF;
  last_ch = next_ch;
  next_ch = in_->get();
  if (last_ch == -1) return LF;
  if (last_ch == '\t') {
    last_ch = ' ';
  } else if (last_ch == '\r') {
    last_ch = next_ch == LF ? ' ' : LF;
  }
  if (ctx_.pass2) {
    if (l_line_lang > kLineMax - 1) ctx_.ende(79, 21);
    last_line[l_line_lang++] = static_cast<unsigned char>(last_ch);
  }
  return last_ch;
}

// The next character as the scanners see it.
inline int Reader::read_char() {
  int c = get_char();
  if (c == ';' && instring == 0) {
    while (get_char() != LF) {
    }
    return LF;
  }
  if (c == instring) {
    instring = 0;
    return c;
  }
  if (instring == ')') return fold(c);
  if (instring != 0) return c;
  if (c == '\'' || c == '"') {
    instring = c;
    return c;
  }
  if (c == '(') {
    instring = ')';
    return c;
  }
  if (c == ',') return LF;
  return fold(c);
}

}  // namespace orvik
