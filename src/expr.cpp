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
// a prefix operator or an opening parenthesis (its code), the start of a
// term, the end of the operand, or nothing that may stand there.
constexpr int8_t kTermStart = -1, kOperandEnd = -2, kNoOperand = -3;

struct OperandChars {
  int8_t of[256];
  constexpr OperandChars() : of() {
    for (int c = 0; c < 256; ++c)
      of[c] = charclass_detail::kNameChars.of[c] != 0 ? kTermStart : kNoOperand;
    for (unsigned char c : {'$', '%', '\'', '"'}) of[c] = kTermStart;
    of[0] = kOperandEnd;
    of[static_cast<unsigned char>('(')] = kOpen;
    of[static_cast<unsigned char>('!')] = kNot;
    of[static_cast<unsigned char>('~')] = kCompl;
    of[static_cast<unsigned char>('-')] = kNeg;
  }
};
constexpr OperandChars kOperand{};

// What a character stands for where an operator is due: its code alone, or,
// followed by `pair` or `alt`, the code of the two-character operator; or
// one of the stops: a lone "=" or "!", or a character that is no operator.
constexpr int8_t kLoneEquals = -1, kLoneNot = -2, kNoOperator = -3;

struct OperatorChar {
  int8_t code = kNoOperator;
  unsigned char pair = 0, alt = 0;  // 0: no two-character form
  int8_t pair_code = 0, alt_code = 0;
};

struct OperatorChars {
  OperatorChar of[256];
  constexpr OperatorChars() : of() {
    const auto one = [this](char c, int8_t code) { of[static_cast<unsigned char>(c)].code = code; };
    const auto two = [this](char c, int8_t code, char pair, int8_t pair_code, char alt,
                            int8_t alt_code) {
      of[static_cast<unsigned char>(c)] = {code, static_cast<unsigned char>(pair),
                                           static_cast<unsigned char>(alt), pair_code, alt_code};
    };
    of[0].code = kEnd;
    one('*', kMul);
    one('/', kDiv);
    one('\\', kRem);
    one('+', kAdd);
    one('-', kSub);
    one('^', kXor);
    one(')', kClose);
    two('<', kLt, '<', kShl, '=', kLe);
    two('>', kGt, '>', kShr, '=', kGe);
    two('=', kLoneEquals, '=', kEq, '=', kEq);
    two('!', kLoneNot, '=', kNe, '=', kNe);
    two('&', kAnd, '&', kLAnd, '&', kLAnd);
    two('|', kOr, '|', kLOr, '|', kLOr);
  }
};
constexpr OperatorChars kOperator{};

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

// Whether c begins a term.
bool term_start(unsigned char c) { return kOperand.of[c] == kTermStart; }

// a op b for a binary operator; site 70 for a quotient or remainder by 0.
// One jump by the operator: computing every result and picking one (which
// spares the mispredicted jumps where operators follow no pattern) was no
// faster on long random expressions, and took 11 % more instructions.
[[gnu::always_inline]] inline int32_t apply(Context& ctx, int op, int32_t a, int32_t b) {
  if (op == kDiv || op == kRem) [[unlikely]] {
    if (b == 0) ctx.ende(70, 14);
    if (a == INT32_MIN && b == -1) return op == kDiv ? INT32_MIN : 0;
    return op == kDiv ? a / b : a % b;
  }
  const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  switch (op) {
    case kMul: return wrap(ua * ub);
    case kAdd: return wrap(ua + ub);
    case kSub: return wrap(ua - ub);
    case kShl: return wrap(ua << (ub & 31u));
    case kShr: return a >> (ub & 31u);
    case kLt: return a < b;
    case kGt: return a > b;
    case kLe: return a <= b;
    case kGe: return a >= b;
    case kEq: return a == b;
    case kNe: return a != b;
    case kAnd: return a & b;
    case kXor: return a ^ b;
    case kOr: return a | b;
    case kLAnd: return a != 0 && b != 0;
    default: return a != 0 || b != 0;
  }
}

}  // namespace

int size_class(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  if ((u & ~0xffu) == 0 || (~u & ~0x7fu) == 0) return 1;
  if ((u & ~0xffffu) == 0 || (~u & ~0x7fffu) == 0) return 2;
  return 3;
}

// get_zahl, written out where it is called: at the start of get_w and for
// every term of the evaluation.
[[gnu::always_inline]] inline int Expr::term(const char*& cursor, int32_t& value) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(cursor);
  uint32_t v = 0;
  unsigned char c = *p;
  if (c >= '0' && c <= '9') {
    for (unsigned d; (d = *p - unsigned{'0'}) <= 9; ++p) v = v * 10u + d;
  } else if (c == '$') {
    ++p;
    for (int d; (d = kHex.of[*p]) >= 0; ++p) v = v * 16u + static_cast<uint32_t>(d);
  } else if (c == '%') {
    ++p;
    for (unsigned d; (d = *p - unsigned{'0'}) <= 1; ++p) v = v * 2u + d;
  } else if (c == '\'' || c == '"') {
    ++p;
    for (int n = 0;; ++n) {
      if (n == 4) {
        if (*p != c) {
          ctx_.fault.at = cursor;
          ctx_.ende(67, 22);
        }
        ++p;
        break;
      }
      if (*p == 0) break;  // unterminated: ends with the operand
      if (*p == c) {
        ++p;
        break;
      }
      v = v * 256u + *p++;
    }
  } else {
    if (!buchst(c)) return 0;
    const unsigned char* q = p + 1;
    while (buchzahl(*q)) ++q;
    int32_t found;
    std::string_view name(reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p));
    if (!sym_.get_lab(name, found)) return 0;
    value = found;
    cursor = reinterpret_cast<const char*>(q);
    return 1;
  }
  value = wrap(v);
  cursor = reinterpret_cast<const char*>(p);
  return 1;
}

int Expr::get_zahl(const char*& cursor, int32_t& value) { return term(cursor, value); }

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
  if (term_start(static_cast<unsigned char>(*text))) {
    const char* p = text;
    int32_t v;
    if (!term(p, v)) {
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
// there and leaves its result in acc.
namespace {

// The two stacks of an evaluation.
struct Stacks {
  int8_t ops[kStackRoom + 1];
  int top = 0;             // ops[0] is the bottom marker
  int top_code = kBottom;  // ops[top]
  int32_t vals[kStackRoom];
  int nv = 0;  // values pending besides acc

  Stacks() { ops[0] = kBottom; }
  void push(int code) {
    ops[++top] = static_cast<int8_t>(code);
    top_code = code;
  }
};

// Step 2, in operator position: the code of the operator, the closing
// parenthesis or the end at p, which moves behind it. The character after
// the first decides a two-character operator; it is read only when the first
// is no NUL.
[[gnu::always_inline]] inline int read_operator(Context& ctx, const char*& p) {
  const unsigned char c = static_cast<unsigned char>(*p++);
  const OperatorChar& o = kOperator.of[c];
  const unsigned char next = c != 0 ? static_cast<unsigned char>(*p) : 0;
  const bool pair = o.pair != 0 && next == o.pair;
  const bool alt = o.alt != 0 && next == o.alt;
  const int code = pair ? o.pair_code : alt ? o.alt_code : o.code;
  p += pair || alt;
  if (code < 0) {
    ctx.fault.at = p - 1;
    if (code == kLoneEquals) ctx.ende(61, 14);
    if (code == kLoneNot) ctx.ende(62, 14);
    ctx.ende(63, 14);
  }
  return code;
}

// Step 3, before the operator `code` is stacked: applies every stacked
// operator that binds at least as tight. Returns true when that reached an
// opening parenthesis, which `code` (a ")") then closed.
[[gnu::always_inline]] inline bool reduce(Context& ctx, Stacks& s, int32_t& acc, int code) {
  const int bound = code | 3;
  while (s.top_code <= bound) {
    const int op = s.top_code;
    s.top_code = s.ops[--s.top];
    if (op >= kOpen) {
      if (op != kOpen) ctx.ende(65, 14);  // a ")" without its "("
      return true;
    }
    if (op <= kNeg) {
      const uint32_t u = static_cast<uint32_t>(acc);
      acc = op == kNot ? (acc == 0) : op == kCompl ? wrap(~u) : wrap(0u - u);
      continue;
    }
    if (s.nv == 0) ctx.ende(64, 14);
    acc = apply(ctx, op, s.vals[--s.nv], acc);
  }
  return false;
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
  if (from.top < 0 || from.top > kStackRoom || from.nv < 0 || from.nv > kStackRoom) return 0;
  return walk<true>(rest, 0, value, false, &from);
}

// The evaluation from the start of the text, or with `first` the value of
// the term that the text began with and p behind it.
int Expr::evaluate(const char* p, int32_t first, int32_t& value, bool have_first) {
  return walk<false>(p, first, value, have_first, nullptr);
}

// The evaluation, with the stacks empty or (Resumed) as `from` left them.
template <bool Resumed>
int Expr::walk(const char* p, int32_t first, int32_t& value, bool have_first,
               const Suspension* from) {
  Stacks s;
  if constexpr (Resumed) {
    std::memcpy(s.ops + 1, from->ops + 1, static_cast<std::size_t>(from->top));
    std::memcpy(s.vals, from->vals, sizeof(int32_t) * static_cast<std::size_t>(from->nv));
    s.top = from->top;
    s.top_code = s.ops[s.top];
    s.nv = from->nv;
  }
  int32_t acc = first;
  for (;;) {
    // Step 1, in operand position: prefix operators and parentheses, then a
    // term (already read when the evaluation begins with its first term).
    // The limit counts the values pending as the stacks would hold them.
    while (!have_first) {
      if (s.top > kStackRoom - 1 || s.nv > kStackRoom - 1) ctx_.ende(58, 26);
      const int8_t k = kOperand.of[static_cast<unsigned char>(*p)];
      if (k >= 0) {  // a prefix operator or "("
        s.push(k);
        ++p;
        continue;
      }
      if (k == kTermStart) {
        if (!term(p, acc)) {
          // Copied here, not by a call that would take the stacks' address
          // (the evaluation keeps their counts in registers).
          if (ctx_.keeping) [[unlikely]] {
            Suspension& to = suspended;
            to.set = true;
            to.rest = p;
            to.top = s.top;
            to.nv = s.nv;
            for (int i = 1; i <= s.top; ++i) to.ops[i] = s.ops[i];
            for (int i = 0; i < s.nv; ++i) to.vals[i] = s.vals[i];
          }
          return 0;
        }
        break;
      }
      if (k == kOperandEnd) ctx_.ende(59, 11);
      ctx_.fault.at = p;
      ctx_.ende(60, 12);
    }
    have_first = false;

    // Steps 2 and 3 until a binary operator is stacked, or the end.
    for (;;) {
      const int code = read_operator(ctx_, p);
      if (reduce(ctx_, s, acc, code)) continue;  // the ")" is spent: another operator is due
      if (code == kEnd) {
        if (s.top != 0 || s.nv != 0) ctx_.ende(66, 14);
        value = acc;
        return size_class(acc);
      }
      s.push(code);
      s.vals[s.nv++] = acc;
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
