// The character reader: the source byte by byte with one byte of look-ahead,
// its conversions (TAB, CR, comments, strings, capitals, commas), the capture
// of each line in pass 2, and the end of every statement line.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "charclass.hpp"
#include "chunk.hpp"
#include "messages.hpp"

namespace orvik {

inline constexpr int LF = '\n';

// Where the captured text of each line goes at the end of its statement in
// pass 2 (the list file). The reader knows nothing else of it.
class LineSink {
 public:
  // The first `length` bytes of `line`, which holds Reader::kLineMax bytes.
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
    l_line_lang = 0;  // pass 1 may have captured part of a last line
  }

  int get_char();
  int read_char();
  void read_eol();
  void skip_line();

  // Fast paths of the scanners for plain source text. Each reads exactly as
  // the calls of read_char that it stands for would, and stops, with the
  // reader just where those calls would have left it, at the first byte it
  // does not handle itself (whatever needs the general rules: quotes and
  // parentheses, CR, NUL, the end of the buffer or of the file, the line
  // limit of pass 2); the caller goes on from there with read_char.
  //
  // Both take at most kLineMax bytes, so `to` has room for kLineMax
  // characters. Strings and parentheses are left to read_char, but for the
  // fields of take_field, which follow read_char's rules for them.
  //
  // Operand fields and comments are taken sixteen bytes at a time wherever
  // sixteen bytes and the one after them may be taken (chunk.hpp; the loops
  // that take a byte at a time are the rules the chunks stand for, and take
  // what they leave). A chunk is stored whole: the bytes after the last one
  // taken lie within the room of `to` and of the line, and what is taken
  // next overwrites them.
  //
  // That every fast path reads as the general rules do is proven by the
  // tests that read each source whole and in pieces (ReadInPieces in
  // read_piece_test.cpp: with pieces of one byte no run can start, so the
  // general rules alone read it) and by the fuzz checks, which run every
  // input again one byte at a time. The tables the runs decide by are checked
  // against the rules when this file is compiled (runs_agree_with_rules,
  // field_steps_agree_with_runs), and the chunks' classes against the tables
  // for every byte at every position (chunk_test.cpp, in both forms).
  // The gains below are instructions of whole runs under callgrind on the
  // four sources of bench/workload (data, labels, instructions, expressions;
  // 100,000 lines each), the path switched off against on.
  //
  // The blanks at the head of a statement and the name after them, which
  // begins with a letter or . _ @ #: into `to`, as read_char returns them.
  // Returns their number. When the name is followed by a blank or TAB, that
  // one is read too, with the blanks (not TABs) after it, and `end` is the
  // blank; when it is followed by the line end, that is read and `end` is LF;
  // else `end` is 0. Stands for get_opcode's loops of read_char over the
  // blanks and the name. Gain: 7.1, 9.4, 8.6 and 2.2 % fewer instructions.
  int take_name(char* to, int& end);
  // The blanks at the head of an operand field and the field after them,
  // blanks, strings and parentheses within it included, into `to` (blanks and
  // quotes found are added to `seen` as reader_detail::kRunBlank and
  // kRunQuote), and then the comma or line end that ends it. Returns their
  // number; `ended` tells whether the comma or line end was read, and so the
  // field is complete. Stands for get_operand's loop of read_char up to the
  // end of the field. Gain: 17.6, 14.6, 17.3 and 36.3 % fewer instructions.
  // Its chunks pay where fields are long and change modes often: 10 to 13 %
  // less time on the expressions source (1,000,000 lines), 4.7 % fewer
  // instructions and 7 % fewer mispredicted branches there; on the other
  // three no change of the time is measurable (with the chunks of comments:
  // instructions +2.1, +1.6 and -0.3 %, mispredicted branches 18 to 27 %
  // fewer under callgrind's model of the branch predictor).
  //
  // The usual field it takes in one go, inline: blanks that fill less than a
  // chunk, then plain text, a string first or not, that ends within one
  // (chunk.hpp's blanks, plain and quoted), where two chunks and the byte
  // after them may be taken. Such a field ends at its comma or line end, or
  // at CR LF or a comment (directly or after a TAB), which read_char reads
  // as a blank and the line end, or as the line end; `ended` is then true
  // (the comment is skipped). Any other field goes on in field_run from
  // where the chunks of its blanks and plain text stopped. Gain, together
  // with the data directives' first operand apart (orvik.cpp) and the echo
  // in one copy: 12.2, 6.0 and 6.9 % fewer instructions on data, labels and
  // instructions, 0.7 % more on the long expressions (callgrind, 100,000
  // lines); in runs taken in pairs, 6 % less time on data and about 2 % on
  // the other three. Callgrind's model counts 7 % fewer mispredicted
  // branches on data and 1 % more on the others, within what the layout of
  // the code alone moves it by.
  int take_field(char* to, unsigned& seen, bool& ended);

  int last_ch = 0;   // the current character; LF at a line end, -1 at the end
  int next_ch = -1;  // the raw byte after it
  int instring = 0;  // 0, a quote, or ')' inside parentheses; never reset
  // The captured line, and room behind it for the two chunks that the field
  // path stores uncounted: they begin at l_line_lang, which is 0 in pass 1
  // but for the rest of a line within which writing ahead was given up.
  unsigned char last_line[kLineMax + 2 * chunk::kSize];
  int l_line_lang = 0;

 private:
  static int fold(int c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; }
  void skip_comment();
  long fast_room(const unsigned char* p, bool capture, long most) const;
  void fast_end(const unsigned char* p, long taken, int b, bool capture);
  template <bool Capture>
  long run_head(const unsigned char*& p, long& avail, unsigned char*& line, std::size_t& b);
  template <bool Capture>
  int name_run(char* to, int& end);
  template <bool Capture>
  int field_run(char* to, unsigned& seen, bool& ended, long lead, int plain_bytes);
  template <bool Capture>
  static long field_chunks(const unsigned char* p, long i, long avail, unsigned char* line,
                           char* to, long start, int& mode, unsigned& seen, bool& strings_agree);

  Context& ctx_;
  LineSink& sink_;
  InStream* in_ = nullptr;
};

// The next character of the current line after TAB and CR conversion, or LF.
inline int Reader::get_char() {
  if (last_ch == LF || last_ch == -1) return LF;
  int c = next_ch;
  next_ch = in_->get();
  if (c <= '\r') {  // the end of the file, TAB and CR are the ones converted
    if (c == -1) {
      last_ch = -1;
      return LF;
    }
    if (c == '\t')
      c = ' ';
    else if (c == '\r')
      c = next_ch == LF ? ' ' : LF;
  }
  last_ch = c;
  if (ctx_.writing) {
    if (l_line_lang > kLineMax - 1) [[unlikely]] {
      ctx_.pass2_stop(79, 21);
      return c;
    }
    last_line[l_line_lang++] = static_cast<unsigned char>(c);
  }
  return c;
}

namespace reader_detail {

// What read_char makes of a byte outside strings and parentheses: the byte
// folded to lower case, or -1 for the five that need more (a semicolon, the
// two quotes, the opening parenthesis and the comma).
struct PlainTable {
  short to[256];
  constexpr PlainTable() : to() {
    for (int c = 0; c < 256; ++c) to[c] = static_cast<short>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
    for (unsigned char c : {';', '\'', '"', '(', ','}) to[c] = -1;
  }
};
inline constexpr PlainTable kPlain{};

// Classes of raw bytes for the fast paths. Every byte of a class is one that
// get_char delivers as itself (TAB as a blank) and that read_char, outside
// strings and parentheses, returns folded without a further effect.
enum RunClass : unsigned char {
  kRunName = 1,     // continues a name once folded: a-z A-Z 0-9 . _ @ #
  kRunBlank = 2,    // the blank and TAB
  kRunOperand = 4,  // stays in an operand field: all but NUL, LF, CR ; ' " ( ,
                    // and the blanks
  kRunComment = 8,  // inside a comment: all but LF and CR
  kRunDigit = 16,   // 0-9
  kRunParen = 32,   // stays inside parentheses: all but NUL, LF, CR ), the
                    // quotes and the blanks
  kRunString = 64,  // stays inside a string as it is: all but NUL, LF, CR and
                    // the blanks
  kRunQuote = 128,  // the two quotes
};

struct RunTable {
  unsigned char cls[256];   // the classes of each byte
  unsigned char cap[256];   // what get_char delivers and captures
  unsigned char text[256];  // what read_char returns outside strings (and
                            // inside parentheses)
  constexpr RunTable() : cls(), cap(), text() {
    for (int c = 0; c < 256; ++c) {
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      const bool digit = c >= '0' && c <= '9';
      unsigned k = kRunComment | kRunOperand | kRunParen | kRunString;
      if (c == '\n' || c == '\r') k = 0;
      if (c == 0) k &= ~(kRunParen | kRunString);
      if (c == ')' || c == '\'' || c == '"') k &= ~kRunParen;
      if (c == 0 || c == ';' || c == '\'' || c == '"' || c == '(' || c == ',') k &= ~kRunOperand;
      if (c == '\'' || c == '"') k |= kRunQuote;
      if (c == ' ' || c == '\t') k &= ~(kRunOperand | kRunParen | kRunString);
      if (letter || digit || c == '.' || c == '_' || c == '@' || c == '#') k |= kRunName;
      if (digit) k |= kRunDigit;
      if (c == ' ' || c == '\t') k |= kRunBlank;
      cls[c] = static_cast<unsigned char>(k);
      cap[c] = static_cast<unsigned char>(c == '\t' ? ' ' : c);
      text[c] = static_cast<unsigned char>(c == '\t' ? ' ' : c >= 'A' && c <= 'Z' ? c + 0x20 : c);
    }
  }
};
inline constexpr RunTable kRun{};

// The runs' tables agree with the general rules byte for byte: every byte of
// a class is one that get_char delivers as itself or, a TAB, as the blank
// that `cap` holds (the line ends, which it converts, are in no class); a
// name's bytes are those that buchzahl accepts once folded, and its digits
// those that begin a number; outside strings `text` is what read_char
// returns, and a byte that read_char treats apart (kPlain's -1) never stays
// in an operand; inside parentheses `text` is the byte folded, and only the
// closing parenthesis and the quotes leave that run.
constexpr bool runs_agree_with_rules() {
  for (int c = 0; c < 256; ++c) {
    const unsigned k = kRun.cls[c];
    const int cap = kRun.cap[c];
    const int folded = cap >= 'A' && cap <= 'Z' ? cap + 0x20 : cap;
    const bool line_end = c == '\n' || c == '\r';
    if (cap != (c == '\t' ? ' ' : c)) return false;
    if (((k & kRunComment) != 0) == line_end) return false;
    if (((k & kRunName) != 0) != (charclass_detail::kNameChars.of[folded] != 0)) return false;
    if (((k & kRunDigit) != 0) != (charclass_detail::kNameChars.of[c] == 2)) return false;
    if (((k & kRunBlank) != 0) != (cap == ' ')) return false;
    if (((k & kRunQuote) != 0) != (c == '\'' || c == '"')) return false;
    if ((k & (kRunName | kRunBlank | kRunOperand)) != 0 && kPlain.to[cap] != kRun.text[c])
      return false;
    if ((k & kRunOperand) != 0 && kPlain.to[cap] < 0) return false;
    if ((k & kRunParen) != 0 && (c == ')' || (k & kRunQuote) != 0 || kRun.text[c] != folded))
      return false;
    if ((k & (kRunOperand | kRunParen | kRunString)) != 0 && line_end) return false;
  }
  return true;
}
static_assert(runs_agree_with_rules(), "a fast path's table differs from the reader's rules");

// The modes of an operand field as the chunks of field_run number them: plain
// text, inside parentheses, inside a string of ' and of ".
inline constexpr int kModeOf[4] = {0, ')', '\'', '"'};
constexpr unsigned mode_index(int mode) {
  return mode == 0 ? 0 : mode == ')' ? 1 : mode == '\'' ? 2 : 3;
}

// What a byte at which a chunk's run stops does in each mode (the rules of
// field_run's loops): the mode it changes to (kStepMode), whether it is a
// quote that get_operand notes (kRunQuote), whether it is a quote inside
// parentheses (kStepMixed: the strings of del_blank are then no longer the
// reader's), or that it ends the chunks (kStepLeave: the line end, a comma or
// whatever needs the general rules) and is left to the loops.
inline constexpr unsigned kStepMode = 3, kStepMixed = 4, kStepLeave = 8;
static_assert((kRunQuote & (kStepMode | kStepMixed | kStepLeave)) == 0);

struct FieldSteps {
  unsigned char to[4][256];
  constexpr FieldSteps() : to() {
    for (unsigned m = 0; m < 4; ++m) {
      for (int c = 0; c < 256; ++c) {
        const bool quote = c == '\'' || c == '"';
        unsigned t = kStepLeave;
        if (m == 0 && c == '(') t = 1;
        if (m == 0 && quote) t = mode_index(c) | kRunQuote;
        if (m == 1 && c == ')') t = 0;
        if (m == 1 && quote) t = 1 | kRunQuote | kStepMixed;
        if (m >= 2 && c == kModeOf[m]) t = kRunQuote;
        to[m][c] = static_cast<unsigned char>(t);
      }
    }
  }
};
inline constexpr FieldSteps kFieldSteps{};

// The bytes at which a chunk's run in mode m stops: the control bytes up to
// CR (NUL, TAB and the line ends among them), and those that end the loop of
// that mode in field_run but the blank, which every mode takes, and the
// quotes inside parentheses, whose step keeps the mode: in plain text ; , (
// and the quotes, in parentheses ), in a string its quote. A chunk takes
// every byte up to the first of them (with the notes of the quotes' step in
// parentheses), and that byte either changes the mode as the loops would or
// is left to the loops (kStepLeave), which are then where the chunk stopped:
// a chunk may stop where the loops go on (at a TAB), never where they stop.
constexpr bool chunk_stops(unsigned m, int c) {
  const bool quote = c == '\'' || c == '"';
  if (c <= '\r') return true;
  if (m == 0) return c == ';' || c == ',' || c == '(' || quote;
  if (m == 1) return c == ')';
  return c == kModeOf[m];
}
// The step of a quote inside parentheses, which a chunk's run takes.
inline constexpr unsigned kParenQuote = 1 | kRunQuote | kStepMixed;
constexpr bool field_steps_agree_with_runs() {
  for (unsigned m = 0; m < 4; ++m) {
    const unsigned run = m == 0 ? kRunOperand : m == 1 ? kRunParen : kRunString;
    for (int c = 0; c < 256; ++c) {
      const unsigned k = kRun.cls[c];
      const bool stays = (k & kRunBlank) != 0 || ((k & run) != 0 && !(m >= 2 && c == kModeOf[m]));
      const unsigned t = kFieldSteps.to[m][c];
      const bool leaves = (t & kStepLeave) != 0;
      if (!chunk_stops(m, c)) {
        // taken by the chunk as the loops take it: as itself, or folded, or
        // a quote in parentheses, noted
        const bool paren_quote = m == 1 && (k & kRunQuote) != 0 && t == kParenQuote;
        if ((!stays && !paren_quote) || c == '\t') return false;
        continue;
      }
      if (leaves != (c <= '\r' || (m == 0 && (c == ';' || c == ',')))) return false;
      if (leaves) continue;
      if (stays) return false;
      if (((t & kRunQuote) != 0) != ((k & kRunQuote) != 0)) return false;
      if (((t & kStepMixed) != 0) != (m == 1 && (k & kRunQuote) != 0)) return false;
      // plain text opens parentheses or a string; parentheses close at their
      // parenthesis and stay at a quote; a string closes
      const int to = m == 0 ? (c == '(' ? ')' : c) : m == 1 && c != ')' ? ')' : 0;
      if (kModeOf[t & kStepMode] != to) return false;
    }
  }
  return true;
}
static_assert(field_steps_agree_with_runs(), "a chunk's steps differ from field_run's rules");

// The steps of kFieldSteps that change the mode, in one word, so that a
// chunk finds its step by a shift, not by loading the byte and then its
// entry: four bits for each mode and byte, the byte numbered as the quote it
// is (1 for ', 2 for ") or else 0 (the parenthesis); in each the new mode
// and kPackedQuote and kPackedMixed for kRunQuote and kStepMixed.
inline constexpr unsigned kPackedQuote = 4, kPackedMixed = 8;
constexpr std::uint64_t pack_steps() {
  std::uint64_t word = 0;
  for (unsigned m = 0; m < 4; ++m) {
    for (unsigned quote = 0; quote < 3; ++quote) {
      const unsigned char c = quote == 1 ? '\'' : quote == 2 ? '"' : m == 0 ? '(' : ')';
      const unsigned t = kFieldSteps.to[m][c];
      if ((t & kStepLeave) != 0) continue;
      const unsigned packed = (t & kStepMode) | ((t & kRunQuote) != 0 ? kPackedQuote : 0) |
                              ((t & kStepMixed) != 0 ? kPackedMixed : 0);
      word |= static_cast<std::uint64_t>(packed) << (4 * (4 * m + quote));
    }
  }
  return word;
}
inline constexpr std::uint64_t kPackedSteps = pack_steps();

// The bytes of a chunk at which its run in mode m stops (chunk_stops), with
// bit kSize set: a run that takes the rest of the chunk stops there.
inline unsigned field_stops(const chunk::Field& c, unsigned m) {
  const unsigned quote = m == 0 ? c.quote1 | c.quote2 : m == 1 ? 0 : m == 2 ? c.quote1 : c.quote2;
  const unsigned other = m == 0 ? c.semi_comma | c.open : m == 1 ? c.close : 0;
  return c.halt | quote | other | 1u << chunk::kSize;
}

}  // namespace reader_detail

// The next character as the scanners see it.
inline int Reader::read_char() {
  const int c = get_char();
  if (instring == 0) {
    const int t = reader_detail::kPlain.to[c & 0xff];
    if (t >= 0) return t;
    if (c == ';') {  // a comment: the rest of the line is skipped
      skip_comment();
      return LF;
    }
    if (c == ',') return LF;
    instring = c == '(' ? ')' : c;  // a quote opens a string, "(" parentheses
    return c;
  }
  if (c == instring) {
    instring = 0;
    return c;
  }
  return instring == ')' ? fold(c) : c;
}

// The fast paths. Each works on the bytes in the stream's buffer with the
// reader's state in locals (the bytes that they store may alias anything,
// which would make members be read again after each of them), and writes the
// state back once. A byte can be taken only while the buffer holds the byte
// after it, the new look-ahead, and in pass 2 while the line has room for it.
// The paths of names and fields are inline: each has one caller.

// How many bytes a fast path may take from p on: what the buffer holds, at
// most `most`, and in pass 2 what the line has room for.
inline long Reader::fast_room(const unsigned char* p, bool capture, long most) const {
  const long held = in_->buffer_end() - p;
  const long room = capture ? kLineMax - l_line_lang : most;
  return held < room ? held : room;
}

// The state after `taken` bytes were taken from the look-ahead on; b is the
// new look-ahead.
inline void Reader::fast_end(const unsigned char* p, long taken, int b, bool capture) {
  if (taken == 0) return;
  // The bytes taken lie one after the other from the look-ahead on, which
  // is the byte just before p.
  assert(p[-1] == next_ch);
  const int last = p[taken - 2];
  in_->consume(p + taken);
  next_ch = b;
  last_ch = reader_detail::kRun.cap[last];
  if (capture) l_line_lang += static_cast<int>(taken);
}

inline int Reader::take_name(char* to, int& end) {
  return ctx_.writing ? name_run<true>(to, end) : name_run<false>(to, end);
}

[[gnu::always_inline]] inline int Reader::take_field(char* to, unsigned& seen, bool& ended) {
  using namespace reader_detail;
  ended = false;
  if (last_ch == LF || last_ch == -1 || next_ch < 0) return 0;
  const unsigned char* const p = in_->buffered();
  assert(p[-1] == next_ch);  // the look-ahead, which is where the field begins
  const bool capture = ctx_.writing != 0;
  // Where the general loops begin: lead < 0, with the field's blanks.
  long lead = -1;
  int k = 0;
  if (instring == 0 && fast_room(p, capture, kLineMax) >= 2L * chunk::kSize) {
    // The line is stored in pass 1 too, where nothing reads it, which spares
    // telling the passes apart: the two chunks lie within last_line.
    unsigned char* const line = last_line + l_line_lang;
    lead = std::countr_zero(chunk::blanks<true>(p - 1, line));
    const unsigned char* const q = p + lead - 1;  // the field's first byte
    unsigned char* const text = reinterpret_cast<unsigned char*>(to);
    unsigned end, blank;
    bool closed = true;  // a string first closes within the chunk
    const unsigned quote = kRun.cls[*q] & kRunQuote;
    if (quote == 0) {
      const chunk::Plain c = chunk::plain<true>(q, line + lead, text);
      k = std::countr_zero(c.stop);
      end = c.end;
      blank = c.blank;
    } else {
      // A string first, as the loops of a string take it (they note no blank
      // in it: the field began outside any string), then plain text. The
      // loops take any other from the string's quote on.
      const chunk::Quoted c = chunk::quoted<true>(q, line + lead, text);
      k = std::countr_zero(c.stop);
      end = c.end;
      blank = c.blank;
      closed = c.close < chunk::kSize && q[c.close] == *q;
    }
    if (lead < chunk::kSize && k < chunk::kSize && closed) {
      // The comma or line end, which the chunk has stored as it is, is taken
      // too.
      long taken = lead + k + 1;
      int n = k;
      bool usual = (end >> k & 1) != 0, comment = false;
      if (!usual) {
        // The other usual ends, by the rules of get_char and read_char: CR
        // before LF, delivered as a blank, and a comment, directly or after
        // one TAB (delivered as a blank). Both bytes lie within the room of
        // two chunks.
        const unsigned char stop = q[k], next = q[k + 1];
        if (stop == ';') {
          usual = comment = true;
        } else if ((stop == '\t' && next == ';') || (stop == '\r' && next == LF)) {
          line[taken - 1] = ' ';
          line[taken] = next;
          to[n++] = ' ';
          ++taken;
          usual = true;
          comment = next == ';';
        }
      }
      if (usual) [[likely]] {
        seen |= quote;
        if ((blank & ((1u << k) - 1)) != 0 || n > k) seen |= kRunBlank;
        fast_end(p, taken, p[taken - 1], capture);
        if (comment) skip_comment();
        ended = true;
        return n;
      }
    }
    if (quote != 0) {
      k = 0;  // the loops take the string from its quote on
    } else if (lead < chunk::kSize && (blank & ((1u << k) - 1)) != 0) {
      seen |= kRunBlank;  // in the plain text the loops go on after
    }
  }
  return capture ? field_run<true>(to, seen, ended, lead, k)
                 : field_run<false>(to, seen, ended, lead, k);
}

// The head that both runs share: where they read (p, the bytes after the
// look-ahead), how much they may take (avail), where the line is captured,
// and the blanks before the name or field, taken and captured. Returns the
// bytes taken; b is then the byte the run goes on with.
template <bool Capture>
inline long Reader::run_head(const unsigned char*& p, long& avail, unsigned char*& line,
                             std::size_t& b) {
  using reader_detail::kRun;
  using reader_detail::kRunBlank;
  b = static_cast<std::size_t>(next_ch);
  p = in_->buffered();
  assert(p[-1] == b);  // the look-ahead, which is where the runs begin
  avail = fast_room(p, Capture, kLineMax);
  line = last_line + l_line_lang;
  long i = 0;
  while (i < avail && (kRun.cls[b] & kRunBlank) != 0) {
    if (Capture) line[i] = ' ';
    b = p[i++];
  }
  return i;
}

template <bool Capture>
inline int Reader::name_run(char* to, int& end) {
  using namespace reader_detail;
  end = 0;
  if (last_ch == LF || last_ch == -1 || instring != 0 || next_ch < 0) return 0;
  const unsigned char* p;
  long avail;
  unsigned char* line;
  std::size_t b;
  long i = run_head<Capture>(p, avail, line, b);
  int n = 0;
  if ((kRun.cls[b] & (kRunName | kRunDigit | kRunBlank)) == kRunName) {
    const long start = i;
    while (i < avail && (kRun.cls[b] & kRunName) != 0) {
      if (Capture) line[i] = static_cast<unsigned char>(b);
      to[i - start] = static_cast<char>(kRun.text[b]);
      b = p[i++];
    }
    n = static_cast<int>(i - start);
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
  fast_end(p, i, static_cast<int>(b), Capture);
  return n;
}

// The modes of read_char stand as they are in `instring`: plain text (0),
// inside parentheses (')') and inside a string (its quote). Each mode takes
// its run of bytes in a loop of its own, up to a blank or the byte that ends
// the run; that byte changes the mode as read_char would, or ends the fast
// path. A blank or TAB reads as a blank in every mode. Quotes are noted in
// `seen` wherever they stand, as get_operand notes them in what read_char
// returns; so are blanks, but for those inside a string of a field that began
// outside any string and has had no quote inside parentheses: there the
// strings of del_blank are the reader's, and del_blank keeps those blanks.
// take_field has taken the first chunks of the field's blanks and plain text
// (stored in the line and in `to`, its blanks and quotes noted), unless
// lead < 0: lead blanks or TABs (kSize: all of a chunk, and perhaps more),
// then `plain_bytes` of plain text (kSize: all of a chunk, and perhaps more).
template <bool Capture>
inline int Reader::field_run(char* to, unsigned& seen, bool& ended, long lead, int plain_bytes) {
  using namespace reader_detail;
  std::size_t b = static_cast<std::size_t>(next_ch);
  const unsigned char* const p = in_->buffered();
  assert(p[-1] == b);  // the look-ahead, which is where the run begins
  const long avail = fast_room(p, Capture, kLineMax);
  unsigned char* const line = last_line + l_line_lang;
  long i = 0;
  long start = -1;          // where the field begins, once its blanks are taken
  bool plain_done = false;  // the chunks of plain text have stopped within one
  if (lead >= chunk::kSize) {
    i = lead;
    b = p[i - 1];
  } else if (lead >= 0) {
    start = lead;
    i = lead + plain_bytes;
    plain_done = plain_bytes < chunk::kSize;
    b = p[i - 1];
  }
  if (start < 0) {
    while (i < avail && (kRun.cls[b] & kRunBlank) != 0) {
      if (Capture) line[i] = ' ';
      b = p[i++];
    }
    if ((kRun.cls[b] & kRunBlank) != 0) {
      fast_end(p, i, static_cast<int>(b), Capture);
      return 0;
    }
    start = i;
  }
  int n = 0;
  {
    int mode = instring;
    bool strings_agree = mode == 0;
    // Takes byte b as the character c.
    const auto take = [&](unsigned char c) {
      if (Capture) line[i] = kRun.cap[b];
      to[i - start] = static_cast<char>(c);
      b = p[i++];
    };
    // Sixteen bytes at a time while they fit, the byte after them too.
    // Plain text first, the usual field: its run up to the first byte that
    // stops it, a blank not included.
    if (mode == 0 && !plain_done) {
      while (i + chunk::kSize <= avail) {
        const long at = i;
        const chunk::Plain c = chunk::plain<Capture>(
            p + at - 1, line + at, reinterpret_cast<unsigned char*>(to) + (at - start));
        const int k = std::countr_zero(c.stop);
        if ((c.blank & ((1u << k) - 1)) != 0) seen |= kRunBlank;
        i = at + k;
        if (k < chunk::kSize) break;
      }
      b = p[i - 1];
    }
    // Then, where a mode changes, the chunks run by run.
    if ((mode != 0 || (kFieldSteps.to[0][b] & kStepLeave) == 0) && i + chunk::kSize <= avail) {
      i = field_chunks<Capture>(p, i, avail, line, to, start, mode, seen, strings_agree);
      b = p[i - 1];
    }
    // The usual field, plain text up to its comma or line end, goes straight
    // to its end.
    bool plain = false;
    if (mode == 0) {
      while (i < avail && (kRun.cls[b] & kRunOperand) != 0) take(kRun.text[b]);
      plain = (b == ',' || b == LF) && i < avail;
    }
    while (!plain && i < avail) {
      if ((kRun.cls[b] & kRunBlank) != 0) {
        if (mode == 0 || mode == ')' || !strings_agree) seen |= kRunBlank;
        take(' ');
      } else if (mode == 0) {
        while (i < avail && (kRun.cls[b] & kRunOperand) != 0) take(kRun.text[b]);
        if (i == avail || (b != '(' && (kRun.cls[b] & kRunQuote) == 0)) {
          if ((kRun.cls[b] & kRunBlank) != 0) continue;
          break;
        }
        seen |= kRun.cls[b] & kRunQuote;
        mode = b == '(' ? ')' : static_cast<int>(b);  // opens parentheses or a string
        take(static_cast<unsigned char>(b));
      } else if (mode == ')') {
        while (i < avail && (kRun.cls[b] & kRunParen) != 0) take(kRun.text[b]);
        if (i == avail) break;
        if ((kRun.cls[b] & kRunQuote) != 0) {  // an ordinary character here, but seen
          seen |= kRunQuote;
          strings_agree = false;
          take(static_cast<unsigned char>(b));
          continue;
        }
        if (b != ')') {
          if ((kRun.cls[b] & kRunBlank) != 0) continue;
          break;
        }
        mode = 0;
        take(static_cast<unsigned char>(b));
      } else {
        while (i < avail && (kRun.cls[b] & kRunString) != 0 && b != static_cast<std::size_t>(mode))
          take(kRun.cap[b]);
        if (i == avail || b != static_cast<std::size_t>(mode)) {
          if ((kRun.cls[b] & kRunBlank) != 0) continue;
          break;
        }
        seen |= kRunQuote;  // the string may have been opened before the field
        mode = 0;
        take(static_cast<unsigned char>(b));
      }
    }
    n = static_cast<int>(i - start);
    instring = mode;
    // The line end ends the field in every mode, a comma in plain text only.
    if (((b == LF) | ((b == ',') & (mode == 0))) && i < avail) {
      if (Capture) line[i] = static_cast<unsigned char>(b);
      b = p[i++];
      ended = true;
    }
  }
  fast_end(p, i, static_cast<int>(b), Capture);
  return n;
}

}  // namespace orvik
