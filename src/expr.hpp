// Expressions: terms (numbers, character constants, symbol references) and the
// operator-precedence evaluator with its size classes.
#pragma once

#include <cstdint>

#include "messages.hpp"
#include "symbols.hpp"

namespace orvik {

// 1 for -128..255, 2 for -32768..65535 otherwise, 3 for every other value.
int size_class(int32_t v);

// The room of the evaluator's stacks: operators above the bottom marker, and
// values pending.
inline constexpr int kEvalStack = 21;

// An evaluation made while Context::keeping, stopped at an unresolved term:
// the operators and values it had stacked, and where that term begins. It
// goes on from there (Expr::resume) once the term has a value, as if it had
// not stopped.
struct Suspension {
  bool set = false;
  int top = 0;  // ops[1..top]
  int nv = 0;   // vals[0..nv-1]
  int8_t ops[kEvalStack + 1] = {};
  int32_t vals[kEvalStack] = {};
  const char* rest = nullptr;
};

class Expr {
 public:
  Expr(Context& ctx, const Symbols& sym) : ctx_(ctx), sym_(sym) {}

  // The last evaluation that stopped at an unresolved term while
  // Context::keeping (`set` until the one who keeps the operand clears it).
  Suspension suspended;
  // The evaluation of `suspension` gone on with at `rest` (the text from
  // its term on): get_w's answer for the whole operand.
  int resume(const Suspension& suspension, const char* rest, int32_t& value);
  // resume where the term it stopped at, a name, has been looked up already:
  // `first` its value, `rest` the text behind it.
  int resume_after(const Suspension& suspension, const char* rest, int32_t first, int32_t& value);
  // get_w of an operand whose first term, a name, has been looked up
  // already: `first` its value, `rest` the text behind it.
  int get_w_after(const char* rest, int32_t first, int32_t& value) {
    if (*rest == 0) {
      value = first;
      return size_class(first);
    }
    return evaluate(rest, first, value);
  }

  // One term at the cursor: 1 with its value and the cursor behind it, or 0
  // for an unresolved symbol (cursor unchanged).
  int get_zahl(const char*& cursor, int32_t& value);

  // The value of a whole operand and its size class, or 0 (value untouched)
  // when a term is an unresolved symbol.
  int get_w(const char* text, int32_t& value);

  // As get_w, for operands that may refer forward: pass 1 takes 0 (class 1)
  // for an unresolved symbol, pass 2 stops with site 57.
  int get_wert(const char* text, int32_t& value);

  // As get_w and get_wert, for operands whose value pass 1 does not use
  // (instruction operands and dc.l): in pass 1 an operand of one name is
  // taken as an unresolved symbol without looking it up, since a name alone
  // can neither stop the run nor leave anything unread (pass 1 writing ahead
  // looks it up, as pass 2 does; proven by
  // Expression.LateFormsSkipOnlyALoneNameInPassOne; gain on the four bench
  // workloads: 0.0, 1.8, 0.5 and -0.1 % fewer instructions).
  int get_w_late(const char* text, int32_t& value) {
    return !ctx_.writing && one_name(text) ? 0 : get_w(text, value);
  }
  int get_wert_late(const char* text, int32_t& value) {
    if (!ctx_.writing && one_name(text)) {
      value = 0;
      return 1;
    }
    return get_wert(text, value);
  }

 private:
  int term(int kind, const char*& cursor, int32_t& value);
  static bool one_name(const char* text);
  int evaluate(const char* p, int32_t first, int32_t& value, bool have_first = true);
  // An evaluation stopped at its first term, at `at`.
  [[gnu::noinline, gnu::cold]] void suspend_at(const char* at);
  // Out of line, so that evaluate's usual rest saves no registers for the
  // stacks (0.9 % fewer instructions on data, 0.5 % more on the long
  // expressions).
  template <bool Resumed>
  [[gnu::noinline]] int walk(const char* p, int32_t first, int32_t& value, bool have_first,
                             const Suspension* from);

  Context& ctx_;
  const Symbols& sym_;
};

}  // namespace orvik
