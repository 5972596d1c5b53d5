// The expression evaluator and its terms. All arithmetic wraps modulo 2^32.
#include "expr.hpp"

#include <climits>
#include <cstring>
#include <string_view>

#include "charclass.hpp"

namespace orvik {

namespace {

// The precedence table: the operator codes, one group a line from the
// tightest binding to the loosest (a code's group, code / 4, is its
// precedence), then the codes of the end, the parentheses and the bottom of
// the stack.
// clang-format off
enum Code : int8_t {
  kNot = 0, kCompl = 1, kNeg = 2,
  kMul = 4, kDiv = 5, kRem = 6,
  kAdd = 8, kSub = 9,
  kShl = 12, kShr = 13,
  kLt = 16, kGt = 17, kLe = 18, kGe = 19,
  kEq = 20, kNe = 21,
  kAnd = 24, kXor = 28, kOr = 32,
  kLAnd = 36, kLOr = 40,
  kEnd = 44, kOpen = 48, kClose = 49, kBottom = 52,
};
// clang-format on

constexpr int kStackRoom = kEvalStack;  // entries above the bottom marker; values

// What a character stands for where a term is due (the operand position):
// a prefix operator or an opening parenthesis (its code), the kind of term
// it begins, the end of the operand, or nothing that may stand there.
constexpr int8_t kDecimal = -1, kHexadecimal = -2, kBinary = -3, kCharacters = -4, kName = -5,
                 kOperandEnd = -6, kNoOperand = -7;

struct OperandChars {
  int8_t of[256];
  constexpr OperandChars() : of() {
    for (int c = 0; c < 256; ++c) {
      const unsigned char name = charclass_detail::kNameChars.of[c];
      of[c] = name == 1 ? kName : name == 2 ? kDecimal : kNoOperand;
    }
    of[static_cast<unsigned char>('$')] = kHexadecimal;
    of[static_cast<unsigned char>('%')] = kBinary;
    of[static_cast<unsigned char>('\'')] = kCharacters;
    of[static_cast<unsigned char>('"')] = kCharacters;
    of[0] = kOperandEnd;
    of[static_cast<unsigned char>('(')] = kOpen;
    of[static_cast<unsigned char>('!')] = kNot;
    of[static_cast<unsigned char>('~')] = kCompl;
    of[static_cast<unsigned char>('-')] = kNeg;
  }
};
constexpr OperandChars kOperand{};

// What a character stands for where an operator is due: its code alone, the
// code of the two-character operator it begins when the character after it
// is the same or "=", or one of the stops: a lone "=" or "!", or a character
// that is no operator.
constexpr int8_t kLoneEquals = -1, kLoneNot = -2, kNoOperator = -3;

struct OperatorChar {
  int8_t code = kNoOperator;
  int8_t doubled = kNoOperator;  // followed by itself
  int8_t equals = kNoOperator;   // followed by "="
};

struct OperatorChars {
  OperatorChar of[256];
  constexpr OperatorChars() : of() {
    const auto set = [this](char c, int8_t code, int8_t doubled, int8_t equals) {
      of[static_cast<unsigned char>(c)] = {code, doubled, equals};
    };
    const auto one = [&set](char c, int8_t code) { set(c, code, code, code); };
    one(0, kEnd);
    one('*', kMul);
    one('/', kDiv);
    one('\\', kRem);
    one('+', kAdd);
    one('-', kSub);
    one('^', kXor);
    one(')', kClose);
    set('<', kLt, kShl, kLe);
    set('>', kGt, kShr, kGe);
    set('=', kLoneEquals, kEq, kEq);
    set('!', kLoneNot, kLoneNot, kNe);
    set('&', kAnd, kLAnd, kAnd);
    set('|', kOr, kLOr, kOr);
  }
};
constexpr OperatorChars kOperator{};

// The codes of the two-character operators, a bit each.
constexpr uint64_t kTwoCharacters = uint64_t{1} << kShl | uint64_t{1} << kShr | uint64_t{1} << kLe |
                                    uint64_t{1} << kGe | uint64_t{1} << kEq | uint64_t{1} << kNe |
                                    uint64_t{1} << kLAnd | uint64_t{1} << kLOr;

// The value of each hexadecimal digit, -1 for every other character.
struct HexDigits {
  int8_t of[256];
  constexpr HexDigits() : of() {
    for (int c = 0; c < 256; ++c) of[c] = -1;
    for (int c = '0'; c <= '9'; ++c) of[c] = static_cast<int8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) of[c] = static_cast<int8_t>(c - 'a' + 10);
  }
};
constexpr HexDigits kHex{};

int32_t wrap(uint32_t u) { return static_cast<int32_t>(u); }

// Whether a code of kOperand's is the kind of a term.
constexpr bool is_term(int kind) { return kind <= kDecimal && kind >= kName; }

}  // namespace

int size_class(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  if ((u & ~0xffu) == 0 || (~u & ~0x7fu) == 0) return 1;
  if ((u & ~0xffffu) == 0 || (~u & ~0x7fffu) == 0) return 2;
  return 3;
}

// get_zahl for a term of the kind that kOperand gives for its first
// character, written out where it is called: at the start of get_w and for
// every term of the evaluation, whose table has already told the kind.
[[gnu::always_inline]] inline int Expr::term(int kind, const char*& cursor, int32_t& value) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(cursor);
  uint32_t v = 0;
  switch (kind) {
    case kDecimal:
      for (unsigned d; (d = *p - unsigned{'0'}) <= 9; ++p) v = v * 10u + d;
      break;
    case kHexadecimal:
      ++p;
      for (int d; (d = kHex.of[*p]) >= 0; ++p) v = v * 16u + static_cast<uint32_t>(d);
      break;
    case kBinary:
      ++p;
      for (unsigned d; (d = *p - unsigned{'0'}) <= 1; ++p) v = v * 2u + d;
      break;
    case kCharacters: {
      const unsigned char quote = *p++;
      for (int n = 0;; ++n) {
        if (n == 4) {
          if (*p != quote) {
            ctx_.fault.at = cursor;
            ctx_.ende(67, 22);
          }
          ++p;
          break;
        }
        if (*p == 0) break;  // unterminated: ends with the operand
        if (*p == quote) {
          ++p;
          break;
        }
        v = v * 256u + *p++;
      }
      break;
    }
    default: {  // a name
      const unsigned char* q = p + 1;
      while (buchzahl(*q)) ++q;
      int32_t found;
      std::string_view name(reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p));
      if (!sym_.get_lab(name, found)) return 0;
      value = found;
      cursor = reinterpret_cast<const char*>(q);
      return 1;
    }
  }
  value = wrap(v);
  cursor = reinterpret_cast<const char*>(p);
  return 1;
}

int Expr::get_zahl(const char*& cursor, int32_t& value) {
  const int kind = kOperand.of[static_cast<unsigned char>(*cursor)];
  return is_term(kind) ? term(kind, cursor, value) : 0;
}

// Whether the text is one name and nothing else, as term reads names.
bool Expr::one_name(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  if (!buchst(*p)) return false;
  while (buchzahl(*++p)) {
  }
  return *p == 0;
}

int Expr::get_w(const char* text, int32_t& value) {
  // The usual operand, one term and nothing else, without the stacks; the
  // general evaluation starts with the same step (proven by the random
  // expressions of expr_test.cpp, RandomTreesAgreeWithTheirEvaluation and
  // RandomTokensFollowTheRule; gain on the four bench workloads: 4.3, 4.7,
  // 5.7 and 0.0 % fewer instructions).
  const int kind = kOperand.of[static_cast<unsigned char>(*text)];
  if (is_term(kind)) {
    const char* p = text;
    int32_t v;
    if (!term(kind, p, v)) {
      if (ctx_.keeping) [[unlikely]]
        suspend_at(p);
      return 0;
    }
    if (*p == 0) {
      value = v;
      return size_class(v);
    }
    return evaluate(p, v, value);
  }
  return evaluate(text, 0, value, false);
}

// The operator-precedence evaluation, in the three steps below. Operators
// wait on a stack until an operator that binds no tighter comes (or the
// end): the reduction then applies every stacked operator of the same or a
// tighter group of Code's table. An opening parenthesis stays until a ")"
// reaches it; a ")" without one is stacked like an operator and stops the
// evaluation when it is reduced (site 65) or left at the end (site 66).
// Every code on the stack comes from the two character tables: prefix
// operators, binary operators, "(" and ")".
//
// The value last read or computed and the code on top of the stack are held
// apart from the stacks (acc and top_code): the left operand of every stacked
// binary operator is on the value stack, so a reduction takes one value from
// there and leaves its result in acc. Every value pending belongs to the
// binary operator (or ")") stacked with it, so there are never more values
// pending than operators, and the limit of the stacks is that of the
// operators.
//
// The stacks are plain arrays with pointers to their tops, locals of the
// evaluation that stay in registers (as members of a struct of the stacks,
// the compiler kept their counts in memory), and a reduction takes one jump
// on the code popped, prefix operators and parentheses among the others.
// With the operators read from one entry of their table, that takes 27 %
// fewer instructions than three tests and a jump for a binary operator, on
// long expressions (walk<true> on the expressions workload).
namespace {

// Step 2, in operator position: the code of the operator, the closing
// parenthesis or the end at p, which moves behind it. The character after
// the first decides a two-character operator; it is read only when the first
// is no NUL. The entry of the character gives the three codes it may begin,
// and the code tells the length, which spares the tests of which characters
// have a two-character form (about 20 instructions instead of 26). The
// jumps on the next character stay: a table by both characters, which has
// none, took 2.5 % more instructions on long expressions and was no faster.
[[gnu::always_inline]] inline int read_operator(Context& ctx, const char*& p) {
  const unsigned char c = static_cast<unsigned char>(*p++);
  const OperatorChar& o = kOperator.of[c];
  const unsigned char next = c != 0 ? static_cast<unsigned char>(*p) : 0;
  const int code = next == '=' ? o.equals : next == c ? o.doubled : o.code;
  if (code < 0) {
    ctx.fault.at = p - 1;
    if (code == kLoneEquals) ctx.ende(61, 14);
    if (code == kLoneNot) ctx.ende(62, 14);
    ctx.ende(63, 14);
  }
  p += (kTwoCharacters >> code) & 1;
  return code;
}

}  // namespace

void Expr::suspend_at(const char* at) {
  suspended.set = true;
  suspended.rest = at;
  suspended.top = 0;
  suspended.nv = 0;
}

int Expr::resume(const Suspension& from, const char* rest, int32_t& value) {
  if (from.top == 0 && from.nv == 0) return get_w(rest, value);
  // No evaluation leaves more values pending than operators (see walk).
  if (from.top < 0 || from.top > kStackRoom || from.nv < 0 || from.nv > from.top) return 0;
  return walk<true>(rest, 0, value, false, &from);
}

int Expr::resume_after(const Suspension& from, const char* rest, int32_t first, int32_t& value) {
  if (from.top == 0 && from.nv == 0) return get_w_after(rest, first, value);
  // The walk goes on behind the term, past the check of the stacks' room
  // that was made before it (and passed, or the evaluation had stopped).
  if (from.top < 0 || from.top > kStackRoom - 1 || from.nv < 0 || from.nv > from.top) return 0;
  return walk<true>(rest, first, value, true, &from);
}

// The evaluation from the start of the text, or with `first` the value of
// the term that the text began with and p behind it.
//
// The usual rest behind a first term (name+1, size*31, base&$7fff): one of
// the operators below, a number and the end, applied without the stacks. A
// number neither stops nor is unresolved, so where the rest is anything else
// the walk reads it from p as if this had not looked (proven by the random
// expressions of expr_test.cpp; gain: 3.7, 1.5 and 0.6 % fewer instructions
// on the data, program and labels workloads, where most kept operands have
// such a rest, and 0.3 % more on the long expressions).
int Expr::evaluate(const char* p, int32_t first, int32_t& value, bool have_first) {
  if (have_first) {
    const int k = kOperand.of[static_cast<unsigned char>(p[0] != 0 ? p[1] : 0)];
    if (k == kDecimal || k == kHexadecimal || k == kBinary) {
      const char* q = p + 1;
      int32_t b;
      term(k, q, b);
      if (*q == 0) {
        const uint32_t a = static_cast<uint32_t>(first), u = static_cast<uint32_t>(b);
        bool done = true;
        uint32_t r = 0;
        switch (*p) {
          case '+': r = a + u; break;
          case '-': r = a - u; break;
          case '*': r = a * u; break;
          case '&': r = a & u; break;
          case '|': r = a | u; break;
          case '^': r = a ^ u; break;
          default: done = false;
        }
        if (done) {
          value = wrap(r);
          return size_class(value);
        }
      }
    }
  }
  return walk<false>(p, first, value, have_first, nullptr);
}

// The evaluation, with the stacks empty or (Resumed) as `from` left them.
template <bool Resumed>
int Expr::walk(const char* p, int32_t first, int32_t& value, bool have_first,
               const Suspension* from) {
  int8_t ops[kStackRoom + 1];  // ops[0] is the bottom marker, `op` the top
  int32_t vals[kStackRoom];    // up to `vp`
  ops[0] = kBottom;
  int8_t* op = ops;
  int32_t* vp = vals;
  if constexpr (Resumed) {
    // Whole, in a few moves of fixed size: a copy of the length in use is a
    // call of memcpy each, about 45 instructions more a resumed evaluation.
    std::memcpy(ops + 1, from->ops + 1, kStackRoom);
    std::memcpy(vals, from->vals, sizeof vals);
    op += from->top;
    vp += from->nv;
  }
  int top_code = *op;
  int32_t acc = first;
  const auto push = [&](int code) {
    *++op = static_cast<int8_t>(code);
    top_code = code;
  };
  // The left operand of the binary operator being applied.
  const auto left = [&] {
    if (vp == vals) ctx_.ende(64, 14);
    return *--vp;
  };
  for (;;) {
    // Step 1, in operand position: prefix operators and parentheses, then a
    // term (already read when the evaluation begins with its first term).
    while (!have_first) {
      if (op >= ops + kStackRoom) ctx_.ende(58, 26);
      const int k = kOperand.of[static_cast<unsigned char>(*p)];
      if (k >= 0) {  // a prefix operator or "("
        push(k);
        ++p;
        continue;
      }
      if (k < kName) {  // no term either
        if (k == kOperandEnd) ctx_.ende(59, 11);
        ctx_.fault.at = p;
        ctx_.ende(60, 12);
      }
      if (!term(k, p, acc)) {
        // Copied here, not by a call that would take the stacks' address
        // (the evaluation keeps their tops in registers).
        if (ctx_.keeping) [[unlikely]] {
          Suspension& to = suspended;
          to.set = true;
          to.rest = p;
          to.top = static_cast<int>(op - ops);
          to.nv = static_cast<int>(vp - vals);
          // Whole, as on resuming: the entries above the tops are copied
          // too, as bytes, and never read (0.4 % fewer instructions on the
          // expressions workload, whose every operand stops once).
          std::memcpy(to.ops + 1, ops + 1, kStackRoom);
          std::memcpy(to.vals, vals, sizeof vals);
        }
        return 0;
      }
      break;
    }
    have_first = false;

    // Steps 2 and 3 until a binary operator is stacked, or the end.
    for (;;) {
      const int code = read_operator(ctx_, p);
      // Step 3: every stacked operator that binds at least as tight, applied
      // by one jump on its code; an opening parenthesis ends it, closed by
      // `code` (a ")").
      const int bound = code | 3;
      bool closed = false;
      while (top_code <= bound) {
        const int o = top_code;
        top_code = *--op;
        const uint32_t u = static_cast<uint32_t>(acc);
        switch (o) {
          case kNot: acc = acc == 0; continue;
          case kCompl: acc = wrap(~u); continue;
          case kNeg: acc = wrap(0u - u); continue;
          case kMul: acc = wrap(static_cast<uint32_t>(left()) * u); continue;
          case kDiv:
          case kRem: {
            const int32_t a = left();
            if (acc == 0) ctx_.ende(70, 14);
            if (a == INT32_MIN && acc == -1)
              acc = o == kDiv ? INT32_MIN : 0;
            else
              acc = o == kDiv ? a / acc : a % acc;
            continue;
          }
          case kAdd: acc = wrap(static_cast<uint32_t>(left()) + u); continue;
          case kSub: acc = wrap(static_cast<uint32_t>(left()) - u); continue;
          case kShl: acc = wrap(static_cast<uint32_t>(left()) << (u & 31u)); continue;
          case kShr: acc = left() >> (u & 31u); continue;
          case kLt: acc = left() < acc; continue;
          case kGt: acc = left() > acc; continue;
          case kLe: acc = left() <= acc; continue;
          case kGe: acc = left() >= acc; continue;
          case kEq: acc = left() == acc; continue;
          case kNe: acc = left() != acc; continue;
          case kAnd: acc = left() & acc; continue;
          case kXor: acc = left() ^ acc; continue;
          case kOr: acc = left() | acc; continue;
          case kLAnd: acc = (left() != 0) & (acc != 0); continue;
          case kLOr: acc = (left() != 0) | (acc != 0); continue;
          case kOpen: closed = true; break;
          case kClose: ctx_.ende(65, 14);  // a ")" without its "("
          default:
            // No code that the tables give, but one a resumed evaluation
            // may have been handed: taken as before the codes had a jump
            // each, a prefix "-" below 0, else "||".
            if (o < 0) {
              acc = wrap(0u - u);
            } else if (o < kOpen) {
              acc = (left() != 0) | (acc != 0);
            } else {
              ctx_.ende(65, 14);
            }
            continue;
        }
        break;
      }
      if (closed) continue;  // the ")" is spent: another operator is due
      if (code == kEnd) {
        if (op != ops || vp != vals) ctx_.ende(66, 14);
        value = acc;
        return size_class(acc);
      }
      push(code);
      *vp++ = acc;
      break;
    }
  }
}

int Expr::get_wert(const char* text, int32_t& value) {
  int r = get_w(text, value);
  if (r != 0) return r;
  if (ctx_.pass2) ctx_.ende(57, 10);
  value = 0;
  return 1;
}

}  // namespace orvik
