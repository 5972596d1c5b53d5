// The expression evaluator and its terms. All arithmetic wraps modulo 2^32.
#include "expr.hpp"

#include <climits>
#include <string_view>

#include "charclass.hpp"

namespace orvik {

namespace {

// Operator codes; a code's group (code / 4) is its precedence, lower binds
// tighter.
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

constexpr int kStackRoom = 21;  // entries above the bottom marker; values

// What a character stands for where a term is due (the operand position):
// a prefix operator or an opening parenthesis (its code), the start of a
// term, the end of the operand, or nothing that may stand there.
constexpr int8_t kTermStart = -1, kOperandEnd = -2, kNoOperand = -3;

struct OperandChars {
  int8_t of[256];
  constexpr OperandChars() : of() {
    for (int c = 0; c < 256; ++c)
      of[c] = charclass_detail::kNameChars.of[c] != 0 ? kTermStart : kNoOperand;
    for (int c : {'$', '%', '\'', '"'}) of[c] = kTermStart;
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
[[gnu::always_inline]] inline int32_t apply(Context& ctx, int op, int32_t a, int32_t b) {
  const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  switch (op) {
    case kMul: return wrap(ua * ub);
    case kDiv:
      if (b == 0) ctx.ende(70, 14);
      return (a == INT32_MIN && b == -1) ? INT32_MIN : a / b;
    case kRem:
      if (b == 0) ctx.ende(70, 14);
      return (a == INT32_MIN && b == -1) ? 0 : a % b;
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
    default: return a != 0 || b != 0;  // kLOr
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
        if (*p != c) ctx_.ende(67, 22);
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
    std::string_view name(reinterpret_cast<const char*>(p),
                          static_cast<std::size_t>(q - p));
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

int Expr::get_w(const char* text, int32_t& value) {
  // The usual operand, one term and nothing else, without the stacks; the
  // general evaluation starts with the same step.
  if (term_start(static_cast<unsigned char>(*text))) {
    const char* p = text;
    int32_t v;
    if (!term(p, v)) return 0;
    if (*p == 0) {
      value = v;
      return size_class(v);
    }
    return evaluate(p, v, value);
  }
  return evaluate(text, 0, value, false);
}

// The operator-precedence evaluation from the start of the text, or with
// `first` the value of the term that the text began with and p behind it.
//
// Operators wait on a stack until an operator that binds no tighter comes
// (or the end): the reduction then applies every stacked operator of the
// same or a tighter group. An opening parenthesis stays until a ")" reaches
// it; a ")" without one is stacked like an operator and stops the evaluation
// when it is reduced (site 65) or left at the end (site 66). Every code on
// the stack comes from the two character tables: prefix operators, binary
// operators, "(" and ")".
int Expr::evaluate(const char* p, int32_t first, int32_t& value, bool have_first) {
  int8_t ops[kStackRoom + 1];
  int top = 0;  // ops[0] is the bottom marker
  ops[0] = kBottom;
  int32_t vals[kStackRoom];
  int nv = 0;
  if (have_first) vals[nv++] = first;

  for (;;) {
    // Operand position: prefix operators and parentheses, then a term
    // (already read when the evaluation begins with its first term).
    while (!have_first) {
      if (top > kStackRoom - 1 || nv > kStackRoom - 1) ctx_.ende(58, 26);
      const int8_t k = kOperand.of[static_cast<unsigned char>(*p)];
      if (k >= 0) {  // a prefix operator or "("
        ops[++top] = k;
        ++p;
        continue;
      }
      if (k == kTermStart) {
        int32_t v;
        if (!term(p, v)) return 0;
        vals[nv++] = v;
        break;
      }
      if (k == kOperandEnd) ctx_.ende(59, 11);
      ctx_.ende(60, 12);
    }
    have_first = false;

    // Operator position: an operator, a closing parenthesis or the end.
    for (;;) {
      const OperatorChar& o = kOperator.of[static_cast<unsigned char>(*p++)];
      int code = o.code;
      if (o.pair != 0) {  // the operators of two characters
        const unsigned char next = static_cast<unsigned char>(*p);
        if (next == o.pair) {
          code = o.pair_code;
          ++p;
        } else if (next == o.alt) {
          code = o.alt_code;
          ++p;
        }
      }
      if (code < 0) {
        if (code == kLoneEquals) ctx_.ende(61, 14);
        if (code == kLoneNot) ctx_.ende(62, 14);
        ctx_.ende(63, 14);
      }

      // Reduction: apply every stacked operator that binds at least as tight.
      const int bound = code | 3;
      bool paren_closed = false;
      while (ops[top] <= bound) {
        if (nv == 0) ctx_.ende(64, 14);
        const int op = ops[top--];
        if (op >= kOpen) {
          if (op != kOpen) ctx_.ende(65, 14);  // a ")" without its "("
          paren_closed = true;
          break;
        }
        if (op <= kNeg) {
          const int32_t a = vals[nv - 1];
          const uint32_t u = static_cast<uint32_t>(a);
          vals[nv - 1] = op == kNot ? (a == 0) : op == kCompl ? wrap(~u) : wrap(0u - u);
          continue;
        }
        if (nv < 2) ctx_.ende(64, 14);
        const int32_t b = vals[--nv];
        vals[nv - 1] = apply(ctx_, op, vals[nv - 1], b);
      }
      if (paren_closed) continue;  // the ")" is spent: another operator is due
      if (code == kEnd) {
        if (top != 0 || nv != 1) ctx_.ende(66, 14);
        value = vals[0];
        return size_class(vals[0]);
      }
      ops[++top] = static_cast<int8_t>(code);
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
