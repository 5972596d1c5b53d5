// Where the parts of a source line stand: its labels, its statement or
// assigned name, its operand fields with their names and literals, and its
// comment, as the reader and the scanner divide a line. Found only when
// asked for, after a run or at its stop, from the source's bytes, so that
// the run itself counts no columns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io.hpp"
#include "records.hpp"

namespace orvik {

// The source's lines as the reader counts them, one at a time: a line ends
// at an LF, or at a CR that no LF follows; a CR before an LF stays the
// line's last byte (the reader takes it for a blank). A last line without
// an end counts when it holds a byte. Of a line longer than a MiB only its
// first MiB is given.
class LineSplitter {
 public:
  explicit LineSplitter(InStream& in) : in_(in) {}
  // The next line's bytes, without its end; false after the last.
  bool next(std::string& line);
  uint64_t line_start() const { return start_; }  // offset of the last line given

 private:
  InStream& in_;
  uint64_t at_ = 0;     // bytes taken from the stream
  uint64_t start_ = 0;  // where the line given last begins
  int held_ = -2;       // a byte read ahead; -2 for none
};

// A field of operands: its bytes [begin, end) within the line, blanks at
// either end left out, and for each byte of the field as the scanner hands
// it on (blanks outside strings removed) the offset of its source byte.
struct FieldLayout {
  int begin = 0;
  int end = 0;
  std::vector<int> at;
};

struct NameLayout {
  int begin = 0;
  int end = 0;
};

// What a statement name stands for, as the dispatcher tells them apart; the
// name is folded to lower case.
using KindOfName = LineKind (*)(std::string_view name);

struct LineLayout {
  LineKind kind = LineKind::Blank;
  std::vector<LinePart> parts;      // in the order they stand
  std::vector<NameLayout> defined;  // the labels and the assigned name
  std::vector<FieldLayout> fields;  // operand fields, empty ones left out
  std::vector<NameLayout> names;    // the names within operand fields
  int head_begin = -1;              // the statement or assigned name
  int head_end = -1;
  // Where the head has a byte that begins no name, or a byte that cannot
  // follow a name; -1 for none.
  int bad_byte = -1;
};

// The layout of one line. `mode` is the reader's state of strings and
// parentheses at the line's start (0, a quote, or ')'), and at its end on
// return: it carries over from line to line as the reader's does. Without
// `fields`, only the labels and the head are laid out.
LineLayout lay_out_line(std::string_view line, int& mode, KindOfName kind_of, bool fields = true);

// The mode at the end of a line that the reader read through without a stop,
// as lay_out_line would leave it: `mode` at its start.
void carry_mode(std::string_view line, int& mode);

// A name's bytes as the reader folds them.
std::string folded(std::string_view bytes);

}  // namespace orvik
