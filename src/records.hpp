// What a run notes for tools when it is asked to: where each source line
// put its code, which line defined each symbol entry, and which entry each
// symbol reference of pass 2 found. An ordinary run keeps no records and
// pays one pointer test per line, definition and lookup.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvik {

struct LineRecord {
  int line = 0;         // source line, from 1
  int32_t address = 0;  // @ where the line starts (a word address)
  uint64_t offset = 0;  // byte offset in the BIN file where its code starts
  uint64_t bytes = 0;   // bytes of code the line emitted
  int list_line = 0;    // list-file line holding the line's echo; 0 for none
  bool off = false;     // switched off by conditional assembly when it began
};

struct RefRecord {
  int line = 0;       // source line of the reference
  std::string name;   // as the reader folded it
  int entry = -1;     // symbol entry found, or -1
  int def_line = 0;   // the line that last gave that entry its value; 0 for none
  int32_t value = 0;  // the entry's value when the reference found it
};

struct Records {
  int pass = 0;                   // 1 or 2: the pass the lines below are from
  std::vector<LineRecord> lines;  // every line the last pass reached
  std::vector<RefRecord> refs;    // pass-2 references in the order they were evaluated
  std::vector<int> def_line;      // per symbol entry: its defining line, 0 for none

  void clear() {
    pass = 0;
    lines.clear();
    refs.clear();
    def_line.clear();
  }
  // Entry i was (re)defined at `line`.
  void defined(int i, int line) {
    if (i < 0) return;
    const auto at = static_cast<std::size_t>(i);
    if (at >= def_line.size()) def_line.resize(at + 1, 0);
    def_line[at] = line;
  }
  int def_of(int i) const {
    return i >= 0 && static_cast<std::size_t>(i) < def_line.size()
               ? def_line[static_cast<std::size_t>(i)]
               : 0;
  }
};

}  // namespace orvik
