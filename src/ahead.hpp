// Reading the source once. Pass 1 writes the list and BIN files ahead, into
// scratch files beside the outputs, exactly as pass 2 would write them; the
// scratch files then become the outputs, and the source is not read again.
//
// An operand that names what is defined further down (or not resolved yet)
// is kept for later: its code is written as a placeholder of the right width,
// and the operand goes into the notes with what its evaluation depends on
// besides the symbol table (the scope and the counters @ and @@ of its line,
// what the evaluator had stacked before it met the later name) and where its
// code stands in both files. An assignment kept so is noted too. After pass 1
// the notes are evaluated in source order, as pass 2 evaluates those lines:
// an assignment gives its entry the value pass 2 gives it there, before the
// lines below it are evaluated. Lines that keep nothing come out of pass 2
// as pass 1 wrote them, as their values do not change between the passes.
// The code of the kept operands is patched into the scratch files as it is
// evaluated, and they are put in place of the outputs, or copied into them
// where the file system cannot take them as they are.
//
// Whatever pass 2 could report or give otherwise ends this, and both passes
// run in full: pass 1 gives writing ahead up at the first thing that could
// differ (a name that pass 2 may find where nothing can be kept, a check
// that only pass 2 makes, an over-long fill, an @-name in an operand kept
// for later), and a kept operand whose evaluation stops (any of pass 2's
// stops) sends the run into pass 2 with the table as pass 1 left it.
//
// The rest of the assembler meets this machinery only through the hooks of
// Context (src/messages.hpp): `writing`, `give_up_ahead()`,
// `pass2_stop(site, message)`, `fill_ahead(words)`, and around an operand
// that can be kept, `keeping`, `deferred` and `later_name()`; the
// evaluator's Suspension; and the calls of the driver and the dispatcher
// below.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "expr.hpp"
#include "io.hpp"
#include "listing.hpp"
#include "messages.hpp"
#include "symbols.hpp"

namespace orvik {

// What a kept operand is, and so how its value is checked and its code
// written.
enum class Kept : uint8_t {
  Instruction,  // a word 0..$7FFF, plus the bit of its position
  Branch,       // a target 0..$7FFF, with bit 15 set
  Byte,         // dc.b, dc.bw: -128..255, one byte
  Word,         // dc.w: -32768..65535, one word
  Long,         // dc.l: two words
  Assignment,   // name = expression, name == expression
};

class Ahead {
 public:
  Ahead(Context& ctx, const Symbols& sym, const Listing& listing, Expr& ex)
      : ctx_(ctx), sym_(sym), listing_(listing), ex_(ex) {}

  // Before pass 1: whether it writes ahead, into list() and bin(). It does
  // when `allowed` and both scratch files can be made beside the outputs
  // `list` and `bin`; Context::writing then says so. Operands are kept when
  // the notes can be made too.
  bool start(bool allowed, const std::string& list, const std::string& bin);
  // Before a run: nothing written ahead, nothing kept, no copy taken.
  void reset();
  OutStream* list() const { return lst_.get(); }
  OutStream* bin() const { return bin_.get(); }

  // In pass 1, just after the placeholder of a kept operand of a directive
  // or a branch was written: its text, and the counters as they stood when
  // it was evaluated.
  void defer(Kept form, std::string_view text, int32_t at, int32_t at_at);
  // In pass 1, an operand of a three-operand instruction, before any of its
  // words is written: its text, the word its code goes to (0..2) and
  // whether bit 15 is added to it.
  void defer_instruction(std::string_view text, int word, bool bit15);
  // An assignment whose expression names a later name, before its entry is
  // defined: its name, its kind (resolved) and its expression.
  void defer_assignment(std::string_view name, int kind, std::string_view text);

  // After pass 1: whether pass 2 may be what pass 1 wrote. It may when pass
  // 1 still writes ahead, pass 2 would begin as pass 1 did (`settled`: the
  // source ended outside strings and parentheses, which the reader keeps),
  // and the scratch files kept every byte.
  bool complete(bool settled);

  // Once the outputs are open: the kept operands and assignments evaluated
  // as pass 2 evaluates them. False when one of them stops (or the notes
  // cannot be read back): the table is then as pass 1 left it, and pass 2
  // reads the source. True: the table is as pass 2 leaves it.
  bool resolve(Symbols& sym);

  // Pass 2 as written ahead: the kept operands' code patched into the
  // scratch files, which then become the outputs just opened (`list` and
  // `bin_name`), where the file system takes them as they are, or are copied
  // into them; the rest of pass 2 then appends to them. A scratch file that cannot be read back
  // leaves its output short, and the close reports it (site 41), as a write to that output that
  // failed would.
  void copy_into(std::unique_ptr<OutStream>& lst, const std::string& list,
                 std::unique_ptr<OutStream>& bin, const std::string& bin_name);

  // Whether pass 2 was the copy.
  bool taken() const { return taken_; }

 private:
  struct Undo {
    int entry;
    int32_t value;
    int kind;
  };
  // One note; `bin_end` and `lst_end`: where the operand's code ends in each
  // file.
  bool put_note(int flags, std::string_view name, int kind, std::string_view text, int32_t at,
                int32_t at_at, uint64_t bin_end, uint64_t lst_end);
  [[gnu::noinline]] bool put_note_apart(int flags, std::string_view name, int kind,
                                        std::string_view text, int32_t at, int32_t at_at,
                                        uint64_t bin_end, uint64_t lst_end);
  unsigned char* compose(unsigned char* p, int flags, std::string_view name, int kind,
                         std::string_view text, int32_t at, int32_t at_at, uint64_t bin_end,
                         uint64_t lst_end);
  void place(std::unique_ptr<OutStream>& out, const std::string& name, Scratch& s, bool ok);
  bool resolve_notes(Symbols& sym, std::unique_ptr<Undo[]>& undo, uint64_t& undone);

  Context& ctx_;
  const Symbols& sym_;
  const Listing& listing_;
  Expr& ex_;
  std::unique_ptr<Scratch> lst_, bin_;
  std::unique_ptr<Scratch> notes_;  // the kept operands, in source order
  uint64_t operands_ = 0, assignments_ = 0;
  // Where the last note's code ends in each file: each note holds the
  // differences.
  uint64_t last_lst_ = 0, last_bin_ = 0;
  bool taken_ = false;
  bool lst_patched_ = true, bin_patched_ = true;  // every patch went in
};

}  // namespace orvik
