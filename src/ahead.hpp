// Reading the source once. Pass 1 may write the list and BIN files ahead,
// into scratch files beside the outputs, exactly as pass 2 would write them;
// pass 2 is then a copy of those files into the outputs, and the source is
// not read again. That holds while nothing pass 2 does could come out
// otherwise: every name looked up is defined with a resolved value, no check
// that only pass 2 makes has failed, the fills stay within a budget, and the
// source ends where pass 2 would begin (outside strings and parentheses).
// Pass 1 gives writing ahead up at the first thing that could differ, and
// both passes then run in full.
//
// The rest of the assembler meets this machinery only through the hooks of
// Context (src/messages.hpp):
// - `writing`: the outputs are written, in pass 2 and in pass 1 while it
//   writes ahead. The reader then captures and echoes the line, the emitters
//   list and write the code, and every operand is evaluated as pass 2
//   evaluates it.
// - `give_up_ahead()`: pass 1 looked up a name that is not defined, or not
//   resolved, where pass 2 may find it.
// - `pass2_stop(site, message)`: a check that only pass 2 makes failed; the
//   run stops there in pass 2.
// - `fill_ahead(words)`: before a fill is written.
// The driver (src/orvik.cpp) calls `start` before pass 1, `complete` after
// it, and `copy_into` in place of pass 2.
#pragma once

#include <memory>
#include <string>

#include "io.hpp"
#include "messages.hpp"

namespace orvik {

class Ahead {
 public:
  explicit Ahead(Context& ctx) : ctx_(ctx) {}

  // Before pass 1: whether it writes ahead, into list() and bin(). It does
  // when `allowed` and both scratch files can be made beside the outputs
  // `list` and `bin`; Context::writing then says so.
  bool start(bool allowed, const std::string& list, const std::string& bin);
  OutStream* list() const { return lst_.get(); }
  OutStream* bin() const { return bin_.get(); }

  // After pass 1: whether pass 2 is what pass 1 wrote. It is when pass 1
  // still writes ahead, pass 2 would begin as pass 1 did (`settled`: the
  // source ended outside strings and parentheses, which the reader keeps),
  // and the scratch files kept every byte. Otherwise pass 2 reads the source.
  bool complete(bool settled);

  // Pass 2 as written ahead: the scratch files copied into the outputs just
  // opened, which the rest of pass 2 then appends to. A scratch file that
  // cannot be read back leaves its output short, and the close reports it
  // (site 41), as a write to that output that failed would.
  void copy_into(OutStream& lst, OutStream& bin);

  // Whether pass 2 was the copy.
  bool taken() const { return taken_; }

 private:
  Context& ctx_;
  std::unique_ptr<Scratch> lst_, bin_;
  bool taken_ = false;
};

}  // namespace orvik
