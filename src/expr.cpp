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

bool applicable(int code) {
  switch (code) {
    case kNot: case kCompl: case kNeg: case kMul: case kDiv: case kRem:
    case kAdd: case kSub: case kShl: case kShr: case kLt: case kGt:
    case kLe: case kGe: case kEq: case kNe: case kAnd: case kXor: case kOr:
    case kLAnd: case kLOr:
      return true;
    default:
      return false;
  }
}

int32_t wrap(uint32_t u) { return static_cast<int32_t>(u); }

// Whether c begins a term.
bool term_start(unsigned char c) {
  return c == '$' || c == '%' || c == '\'' || c == '"' || buchzahl(c);
}

int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

int size_class(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  if ((u & ~0xffu) == 0 || (~u & ~0x7fu) == 0) return 1;
  if ((u & ~0xffffu) == 0 || (~u & ~0x7fffu) == 0) return 2;
  return 3;
}

// get_zahl, written out where it is called most: at the start of get_w.
[[gnu::always_inline]] inline int Expr::term(const char*& cursor, int32_t& value) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(cursor);
  uint32_t v = 0;
  unsigned char c = *p;
  if (c >= '0' && c <= '9') {
    while (*p >= '0' && *p <= '9') v = v * 10u + (*p++ - '0');
  } else if (c == '$') {
    ++p;
    for (int d; (d = hex_digit(*p)) >= 0; ++p) v = v * 16u + static_cast<uint32_t>(d);
  } else if (c == '%') {
    ++p;
    while (*p == '0' || *p == '1') v = v * 2u + (*p++ - '0');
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
      unsigned char c = static_cast<unsigned char>(*p);
      if (c == 0) ctx_.ende(59, 11);
      int8_t prefix = c == '(' ? kOpen : c == '!' ? kNot : c == '~' ? kCompl
                    : c == '-' ? kNeg : -1;
      if (prefix >= 0) {
        ops[++top] = prefix;
        ++p;
        continue;
      }
      if (term_start(c)) {
        int32_t v;
        if (!get_zahl(p, v)) return 0;
        vals[nv++] = v;
        break;
      }
      ctx_.ende(60, 12);
    }
    have_first = false;

    // Operator position: an operator, a closing parenthesis or the end.
    for (;;) {
      unsigned char c = static_cast<unsigned char>(*p++);
      unsigned char next = c != 0 ? static_cast<unsigned char>(*p) : 0;
      int code;
      switch (c) {
        case 0: code = kEnd; break;
        case '*': code = kMul; break;
        case '/': code = kDiv; break;
        case '\\': code = kRem; break;
        case '+': code = kAdd; break;
        case '-': code = kSub; break;
        case '<':
          code = next == '<' ? kShl : next == '=' ? kLe : kLt;
          if (code != kLt) ++p;
          break;
        case '>':
          code = next == '>' ? kShr : next == '=' ? kGe : kGt;
          if (code != kGt) ++p;
          break;
        case '=':
          if (next != '=') ctx_.ende(61, 14);
          code = kEq;
          ++p;
          break;
        case '!':
          if (next != '=') ctx_.ende(62, 14);
          code = kNe;
          ++p;
          break;
        case '&':
          code = next == '&' ? kLAnd : kAnd;
          if (code == kLAnd) ++p;
          break;
        case '^': code = kXor; break;
        case '|':
          code = next == '|' ? kLOr : kOr;
          if (code == kLOr) ++p;
          break;
        case ')': code = kClose; break;
        default: ctx_.ende(63, 14);
      }

      // Reduction: apply every stacked operator that binds at least as tight.
      int bound = code | 3;
      bool paren_closed = false;
      while (ops[top] <= bound) {
        if (nv == 0) ctx_.ende(64, 14);
        int op = ops[top--];
        if (op > kOpen || !(op == kOpen || applicable(op))) ctx_.ende(65, 14);
        if (op == kOpen) {
          paren_closed = true;
          break;
        }
        if (op <= kNeg) {
          int32_t a = vals[nv - 1];
          uint32_t u = static_cast<uint32_t>(a);
          vals[nv - 1] = op == kNot ? (a == 0) : op == kCompl ? wrap(~u) : wrap(0u - u);
          continue;
        }
        if (nv < 2) ctx_.ende(64, 14);
        int32_t b = vals[--nv];
        int32_t a = vals[nv - 1];
        uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
        int32_t r;
        switch (op) {
          case kMul: r = wrap(ua * ub); break;
          case kDiv:
            if (b == 0) ctx_.ende(70, 14);
            r = (a == INT32_MIN && b == -1) ? INT32_MIN : a / b;
            break;
          case kRem:
            if (b == 0) ctx_.ende(70, 14);
            r = (a == INT32_MIN && b == -1) ? 0 : a % b;
            break;
          case kAdd: r = wrap(ua + ub); break;
          case kSub: r = wrap(ua - ub); break;
          case kShl: r = wrap(ua << (ub & 31u)); break;
          case kShr: r = a >> (ub & 31u); break;
          case kLt: r = a < b; break;
          case kGt: r = a > b; break;
          case kLe: r = a <= b; break;
          case kGe: r = a >= b; break;
          case kEq: r = a == b; break;
          case kNe: r = a != b; break;
          case kAnd: r = a & b; break;
          case kXor: r = a ^ b; break;
          case kOr: r = a | b; break;
          case kLAnd: r = a != 0 && b != 0; break;
          default: r = a != 0 || b != 0; break;  // kLOr
        }
        vals[nv - 1] = r;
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
