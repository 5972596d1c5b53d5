// What a run notes for tools when it is asked to: where each source line
// put its code and where its parts stand, which line defined each symbol
// entry, and which entry each symbol reference of pass 2 found. An ordinary
// run keeps no records and pays one pointer test per line, definition and
// lookup; the positions of a line's parts are found after the run, from the
// source, only when records are asked for.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orvik {

// Words of the memory image: mem.mem, the filled template and the format
// files hold at most these.
inline constexpr int kMemoryWords = 32768;

// The site of a run that stopped after pass 1, before any file was written,
// because the program has more words than the limit it was given. No message
// line is written for it.
inline constexpr int kSiteTooLong = -1;

// A symbol defined before the first line of each pass, as `NAME == VALUE`
// would be, without counting as a line. The name is in lower case.
struct Definition {
  std::string name;
  int32_t value = 1;
};

// What a successful run reports beside its files; it changes no file and
// never reaches the console.
enum class WarningKind : uint8_t {
  TooManyWords,         // the program is longer than the memory image
  OutsidePlaceholders,  // words of the program that no placeholder fills
  NoPlaceholder,        // a template without any placeholder
};

struct Warning {
  WarningKind kind;
  std::string text;  // English, one sentence
};

// Where bytes stand in the source: the line as the reader counts lines
// (from 1; 0 for no position) and the byte offsets within that line, from
// 0, `end` exclusive (begin == end: a position, as at the line's end). A
// line ends before its LF, or before a CR that no LF follows; a CR before
// an LF is the line's last byte.
struct Span {
  int line = 0;
  int begin = 0;
  int end = 0;
  bool empty() const { return line == 0; }
  friend bool operator==(const Span&, const Span&) = default;
};

// What a line is, as its statement head makes it.
enum class LineKind : uint8_t {
  Blank,        // nothing, or only a comment
  Label,        // labels only
  Instruction,  // add nadd and nand or nor br bcc bne
  Directive,    // dc.b dc.bw dc.w dc.l even odd list nolist
  Assignment,   // name = value, name == value
  Conditional,  // if else endif
  LabelBlock,   // label_block
  Unknown,      // a statement name that is none of these
};

// The parts of a line that tools show: labels, the statement or assigned
// name (the head), the operand fields, the comment, and the literals within
// the operands (numbers, strings and character constants).
enum class PartKind : uint8_t { Label, Head, Operand, Comment, Number, String };

struct LinePart {
  PartKind kind;
  int begin = 0;  // byte offsets within the line, end exclusive
  int end = 0;
};

struct LineRecord {
  int line = 0;         // source line, from 1
  int32_t address = 0;  // @ where the line starts (a word address)
  uint64_t offset = 0;  // byte offset in the BIN file where its code starts
  uint64_t bytes = 0;   // bytes of code the line emitted
  int list_line = 0;    // list-file line holding the line's echo; 0 for none
  bool off = false;     // switched off by conditional assembly when it began
  LineKind kind = LineKind::Blank;
  // Its parts in Records::parts, in the order they stand: [first, last).
  uint32_t parts_first = 0;
  uint32_t parts_last = 0;
};

struct RefRecord {
  int line = 0;       // source line of the reference
  std::string name;   // as the reader folded it
  int entry = -1;     // symbol entry found, or -1
  int def_line = 0;   // the line that last gave that entry its value; 0 for none
  int32_t value = 0;  // the entry's value when the reference found it
  Span span;          // the name's bytes in the source
};

// A definition or assignment of the last pass, in source order: the entry
// it gave a value, where its name stands, the kind it gave (negative:
// unresolved) and the value. An @-name has one at each assignment.
struct DefRecord {
  int entry = -1;
  Span span;
  int kind = 0;
  int32_t value = 0;
};

struct Records {
  int pass = 0;                   // 1 or 2: the pass the lines below are from
  std::vector<LineRecord> lines;  // every line the last pass reached
  std::vector<RefRecord> refs;    // pass-2 references in the order they were evaluated
  std::vector<DefRecord> defs;    // the last pass's definitions in source order
  std::vector<LinePart> parts;    // the lines' parts (LineRecord::parts_first)
  std::vector<int> def_line;      // per symbol entry: its defining line, 0 for none

  void clear() {
    pass = 0;
    lines.clear();
    refs.clear();
    defs.clear();
    parts.clear();
    def_line.clear();
  }
  // Entry i was (re)defined at `line` (0: by no line of the source) with
  // that kind and value.
  void defined(int i, int line, int kind, int32_t value) {
    if (i < 0) return;
    const auto at = static_cast<std::size_t>(i);
    if (at >= def_line.size()) def_line.resize(at + 1, 0);
    def_line[at] = line;
    if (line != 0) defs.push_back({i, Span{line, 0, 0}, kind, value});
  }
  int def_of(int i) const {
    return i >= 0 && static_cast<std::size_t>(i) < def_line.size()
               ? def_line[static_cast<std::size_t>(i)]
               : 0;
  }
  // The parts of a line, in the order they stand.
  std::span<const LinePart> parts_of(const LineRecord& l) const {
    if (l.parts_last <= l.parts_first || l.parts_last > parts.size()) return {};
    return std::span<const LinePart>(parts).subspan(l.parts_first, l.parts_last - l.parts_first);
  }
  // The span of a line's part.
  static Span span_of(const LineRecord& l, const LinePart& p) { return {l.line, p.begin, p.end}; }
};

}  // namespace orvik
