// What the generated sources are made of, shared by the generator of the
// speed benchmark's sources and the evaluator's own benchmark: the random
// numbers, the numbers in their notations and the long expressions.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace workload {

// splitmix64: the same numbers on every machine and library.
struct Random {
  uint64_t state;
  explicit Random(uint64_t seed) : state(seed) {}
  uint64_t next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
};

inline std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
inline std::string format(const char* f, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, f);
  const int n = std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return std::string(buf, static_cast<std::size_t>(n < 0 ? 0 : n));
}

// A small number in one of the notations.
inline std::string number(Random& rnd, int most) {
  const int v = rnd.below(most + 1);
  switch (rnd.below(5)) {
    case 0: return format("$%x", v);
    case 1: return format("$%X", v);
    case 2: {
      std::string s = "%";
      for (int b = 15; b >= 0; --b)
        if ((v >> b) != 0 || b == 0) s += static_cast<char>('0' + ((v >> b) & 1));
      return s;
    }
    default: return format("%d", v);
  }
}

// One expression: level 0 is a chain of terms and operators of the groups
// that bind tighter than &, with the whole masked to a word at its end; each
// level holds one parenthesized chain of the next, down to `depth`. It is
// made as a list of tokens, so that the operators it keeps pending can be
// counted: the evaluator holds at most 20.
class Expressions {
 public:
  explicit Expressions(Random& rnd) : rnd_(rnd) {}

  // An expression of `depth` levels of parentheses; with `blanks`, blanks
  // around its operators.
  std::string make(int depth, bool blanks) {
    for (;;) {
      tokens_.clear();
      chain(0, depth, true);
      tokens_.push_back({"&", 6});
      tokens_.push_back({"$7fff", kTerm});
      if (!too_deep()) break;
    }
    std::string s;
    for (const Token& t : tokens_) {
      const bool binary = t.group >= 1 && t.group <= 10;
      if (blanks && binary) s += ' ';
      s += t.text;
      if (blanks && binary) s += ' ';
    }
    return s;
  }

 private:
  // Groups as the evaluator has them: 0 a prefix operator, 1..10 the binary
  // operators, and the parentheses and terms apart.
  static constexpr int kTerm = -1, kOpen = 12, kClose = 13;
  struct Token {
    std::string text;
    int group;
  };

  void term() {
    static const char* const kSym[] = {"width", "mask", "base", "Count"};
    if (rnd_.chance(12)) tokens_.push_back({std::string(1, "-~!"[rnd_.below(3)]), 0});
    switch (rnd_.below(7)) {
      case 0: tokens_.push_back({kSym[rnd_.below(4)], kTerm}); break;
      case 1: tokens_.push_back({format("'%c'", 'a' + rnd_.below(26)), kTerm}); break;
      default: tokens_.push_back({number(rnd_, rnd_.chance(80) ? 99 : 4095), kTerm});
    }
  }
  void op(bool top) {
    static const Token kTop[] = {{"+", 2}, {"-", 2}, {"*", 1},  {"<<", 3}, {">>", 3},
                                 {"+", 2}, {"-", 2}, {"==", 5}, {"<", 4},  {"!=", 5}};
    static const Token kAny[] = {{"+", 2},  {"-", 2},  {"*", 1},  {"&", 6},   {"|", 8},  {"^", 7},
                                 {"<<", 3}, {">>", 3}, {"&&", 9}, {"||", 10}, {"<=", 4}, {">=", 4},
                                 {"+", 2},  {"-", 2},  {"|", 8},  {"^", 7}};
    tokens_.push_back(top ? kTop[rnd_.below(10)] : kAny[rnd_.below(16)]);
  }
  void chain(int level, int depth, bool top) {
    const int items = 3 + rnd_.below(2);
    const int nested = level < depth ? rnd_.below(items) : -1;
    for (int i = 0; i < items; ++i) {
      if (i > 0) {
        // A quotient or remainder only by a number that is not 0.
        if (i != nested && rnd_.chance(12)) {
          tokens_.push_back({rnd_.chance(50) ? "/" : "\\", 1});
          tokens_.push_back({format("%d", 1 + rnd_.below(9)), kTerm});
          continue;
        }
        op(top);
      }
      if (i == nested) {
        tokens_.push_back({"(", kOpen});
        chain(level + 1, depth, false);
        tokens_.push_back({")", kClose});
      } else {
        term();
      }
    }
  }

  // Whether the evaluator would hold more than 20 operators or values
  // pending before a term: it reduces every pending operator of the same or
  // a tighter group before it stacks the next one.
  bool too_deep() const {
    std::vector<int> ops;
    int values = 0;
    for (const Token& t : tokens_) {
      if (t.group == kTerm || t.group == 0 || t.group == kOpen) {
        if (ops.size() > 20 || values > 20) return true;
        if (t.group == kTerm)
          ++values;
        else
          ops.push_back(t.group);
        continue;
      }
      const int bound = t.group == kClose ? kOpen : t.group;
      while (!ops.empty() && ops.back() <= bound) {
        const int g = ops.back();
        ops.pop_back();
        if (g == kOpen) break;
        if (g != 0) --values;
      }
      if (t.group != kClose) ops.push_back(t.group);
    }
    return false;
  }

  Random& rnd_;
  std::vector<Token> tokens_;
};

}  // namespace workload
