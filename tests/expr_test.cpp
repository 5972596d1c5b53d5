// The expression evaluator and its terms: values and size classes, the
// syntax errors with their sites, the stop at an unresolved symbol, get_wert
// in both passes, and a randomized comparison with an evaluation of generated
// expression trees.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "charclass.hpp"
#include "expr.hpp"
#include "support.hpp"
#include "symbols.hpp"

namespace orvik::test {
namespace {

constexpr int32_t kMin = INT32_MIN;
constexpr int32_t kUntouched = 0x5a5a5a5a;

// An evaluator on the shared rig: its symbol table holds the two location
// counters and whatever a test defines.
struct Env : Core {
  Expr ex{ctx, sym};
};

std::unique_ptr<Env> make_env() { return std::make_unique<Env>(); }

// What one evaluation gave: the result of get_w (or get_wert) and the value
// variable, or the site and message it stopped with (site -1: no stop).
struct Outcome {
  int result = -1;
  int32_t value = kUntouched;
  int site = -1;
  int message = -1;
};

Outcome eval(Env& e, const std::string& text, bool wert = false) {
  Outcome o;
  try {
    o.result = wert ? e.ex.get_wert(text.c_str(), o.value) : e.ex.get_w(text.c_str(), o.value);
  } catch (const RunEnd& end) {
    o.site = end.site;
    o.message = end.message;
  }
  return o;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct ValueCase {
  std::string text;
  int32_t value;
  int size;
};

void check_values(const std::vector<ValueCase>& cases) {
  auto e = make_env();
  e->sym.ins_lab("five", 5, 3);
  e->sym.ins_lab("big", 70000, 2);
  for (const ValueCase& c : cases) {
    Outcome o = eval(*e, c.text);
    EXPECT_EQ(o.site, -1) << c.text;
    EXPECT_EQ(o.value, c.value) << c.text;
    EXPECT_EQ(o.result, c.size) << c.text;
  }
}

TEST(Expression, PrecedenceOfEveryGroup) {
  check_values({
      // prefix operators bind tighter than every binary operator
      {"!0*5", 5, 1},
      {"~1*2", -4, 1},
      {"-2+3", 1, 1},
      {"-1>>1", -1, 1},
      {"!0==5", 0, 1},
      {"~0+1", 0, 1},
      // group 1 over group 2
      {"2+3*4", 14, 1},
      {"2*3+4", 10, 1},
      {"7-6/3", 5, 1},
      {"1+7\\4", 4, 1},
      {"(2+3)*4", 20, 1},
      // group 2 over the shifts
      {"1<<2+1", 8, 1},
      {"16>>1+1", 4, 1},
      {"1+1<<2", 8, 1},
      // shifts over the comparisons
      {"1<1<<1", 1, 1},
      {"4>>1>1", 1, 1},
      // comparisons over == and !=
      {"1<2==1", 1, 1},
      {"2==2<3", 0, 1},
      {"1+2==3", 1, 1},
      // == over &: 5 & (3 == 3)
      {"5&3==3", 1, 1},
      {"3==3&5", 1, 1},
      // & over ^
      {"6^3&5", 7, 1},
      {"3&5^6", 7, 1},
      // ^ over |
      {"1|0^1", 1, 1},
      {"1^0|1", 1, 1},
      {"1<<4|1", 17, 1},
      // | over &&
      {"2|1&&0", 0, 1},
      {"0&&1|2", 0, 1},
      // && over ||
      {"1||0&&0", 1, 1},
      {"0&&0||1", 1, 1},
  });
}

TEST(Expression, LeftAssociativeAndPrefixChains) {
  check_values({
      {"1-2-3", -4, 1},
      {"1-2+3", 2, 1},
      {"12/2*3", 18, 1},
      {"100/10/5", 2, 1},
      {"7\\4*2", 6, 1},
      {"256>>2<<1", 128, 1},
      {"3<2<1", 1, 1},
      {"1==2==0", 1, 1},
      {"1&&2||0&&0", 1, 1},
      // several prefix operators apply from the inside out
      {"--5", 5, 1},
      {"!-1", 0, 1},
      {"-!0", -1, 1},
      {"~-1", 0, 1},
      {"-~0", 1, 1},
      {"!!7", 1, 1},
      {"!5", 0, 1},
      {"!0", 1, 1},
      {"~0", -1, 1},
      {"-(2+3)*2", -10, 1},
      {"2*-3", -6, 1},
      {"2--3", 5, 1},
      {"1+-2*3", -5, 1},
      {"-(-(1))", 1, 1},
      {"(((7)))", 7, 1},
      {"!(0)", 1, 1},
  });
}

TEST(Expression, ArithmeticShiftsComparisonsAndLogic) {
  check_values({
      // division truncates toward zero; the remainder has the left sign
      {"-7/2", -3, 1},
      {"-7\\2", -1, 1},
      {"7\\-2", 1, 1},
      {"7/-2", -3, 1},
      // wrapping sums, products and negation
      {"$7fffffff+1", kMin, 3},
      {"$80000000-1", INT32_MAX, 3},
      {"65536*65536", 0, 1},
      {"$ffffffff*$ffffffff", 1, 1},
      {"-$80000000", kMin, 3},
      {"-2147483648", kMin, 3},
      {"$80000000/-1", kMin, 3},
      {"$80000000\\-1", 0, 1},
      // shift counts modulo 32; >> copies the sign bit
      {"1<<32", 1, 1},
      {"1<<33", 2, 1},
      {"1<<31", kMin, 3},
      {"1<<-1", kMin, 3},
      {"5>>32", 5, 1},
      {"-8>>1", -4, 1},
      {"$80000000>>31", -1, 1},
      {"-1>>33", -1, 1},
      {"$40000000>>-2", 1, 1},
      // signed comparisons
      {"-1<0", 1, 1},
      {"$ffffffff<0", 1, 1},
      {"$80000000<$7fffffff", 1, 1},
      {"-1>1", 0, 1},
      {"1>-1", 1, 1},
      {"2<=2", 1, 1},
      {"3<=2", 0, 1},
      {"3>=4", 0, 1},
      {"-2>=-2", 1, 1},
      {"3!=4", 1, 1},
      {"4!=4", 0, 1},
      // logical operators give 0 or 1
      {"2&&3", 1, 1},
      {"0&&3", 0, 1},
      {"0||0", 0, 1},
      {"5||0", 1, 1},
      {"-1&&-1", 1, 1},
      // symbols
      {"five*five", 25, 1},
      {"big", 70000, 3},
      {"big-five", 69995, 3},
      {"@+@@", 0, 1},
      // one operator and a number behind the first term, and what only
      // begins so
      {"five+1", 6, 1},
      {"five-6", -1, 1},
      {"five*$10", 80, 1},
      {"five&%101", 5, 1},
      {"five|2", 7, 1},
      {"five^1", 4, 1},
      {"big+$ffff", 135535, 3},
      {"five+1*2", 7, 1},
      {"five-1-1", 3, 1},
      {"2*3+1", 7, 1},
      {"five<<1", 10, 1},
      {"five&&1", 1, 1},
      {"five/2", 2, 1},
      {"five+$", 5, 1},
  });
}

TEST(Expression, NumbersAndCharacterConstants) {
  check_values({
      {"$ff", 255, 1},
      {"$", 0, 1},
      {"%", 0, 1},
      {"$+%", 0, 1},
      {"%101", 5, 1},
      {"%11111111111111111111111111111111", -1, 1},
      {"$123456789", 0x23456789, 3},
      {"$0000000001", 1, 1},
      {"007", 7, 1},
      {"4294967295", -1, 1},
      {"4294967296", 0, 1},
      {"2147483648", kMin, 3},
      {"2147483647", INT32_MAX, 3},
      {"''", 0, 1},
      {"\"\"", 0, 1},
      {"'a'", 97, 1},
      {"'A'", 65, 1},
      {"'ab'", 24930, 2},
      {"\"ab\"", 24930, 2},
      {"'abc'", 0x616263, 3},
      {"'abcd'", 1633837924, 3},
      {"'abcd'+1", 1633837925, 3},
      {"'\"'", 34, 1},
      {"\"'\"", 39, 1},
      {"'a\"b'", 0x612262, 3},
      {"' '", 32, 1},
      {"'\x84'", 132, 1},
      {"'a\x84'", 24964, 2},
      {"'\xff\xff\xff\xff'", -1, 1},
      {"'\x80\x01\x01\x01'", static_cast<int32_t>(0x80010101u), 3},
      {"'a'*'b'", 97 * 98, 2},
      {"'('+')'", 40 + 41, 1},
      // unterminated at the end of the operand: the characters taken so far
      {"'", 0, 1},
      {"\"", 0, 1},
      {"'ab", 24930, 2},
      {"1+'abc", 1 + 0x616263, 3},
      {"'a'+'b", 97 + 98, 1},
  });
}

TEST(Expression, SizeClassEdges) {
  check_values({
      {"0", 0, 1},
      {"-1", -1, 1},
      {"255", 255, 1},
      {"-128", -128, 1},
      {"256", 256, 2},
      {"-129", -129, 2},
      {"65535", 65535, 2},
      {"-32768", -32768, 2},
      {"65536", 65536, 3},
      {"-32769", -32769, 3},
      {"$7fffffff", INT32_MAX, 3},
      {"$80000000", kMin, 3},
  });
  EXPECT_EQ(size_class(255), 1);
  EXPECT_EQ(size_class(-128), 1);
  EXPECT_EQ(size_class(256), 2);
  EXPECT_EQ(size_class(-129), 2);
  EXPECT_EQ(size_class(65535), 2);
  EXPECT_EQ(size_class(-32768), 2);
  EXPECT_EQ(size_class(65536), 3);
  EXPECT_EQ(size_class(-32769), 3);
}

struct ErrorCase {
  std::string text;
  int site;
  int message;
};

TEST(Expression, MalformedStopsAtItsSite) {
  const std::vector<ErrorCase> cases = {
      {"", 59, 11},        {"1+", 59, 11},    {"(", 59, 11},         {"-", 59, 11},
      {"1)", 59, 11},      {"(1))", 59, 11},  {"1<>2", 60, 12},      {"+1", 60, 12},
      {"()", 60, 12},      {"1)+2", 60, 12},  {"1*/2", 60, 12},      {" 1", 60, 12},
      {"\x84", 60, 12},    {"A", 60, 12},     {"1=2", 61, 14},       {"1=", 61, 14},
      {"1=>2", 61, 14},    {"1!2", 62, 14},   {"1!", 62, 14},        {"12a", 63, 14},
      {"1 +2", 63, 14},    {"1,2", 63, 14},   {"$FF", 63, 14},       {"%102", 63, 14},
      {"'ab'c", 63, 14},   {"1(", 63, 14},    {"1)2)", 65, 14},      {"1)2+3)", 65, 14},
      {"(1", 66, 14},      {"((1)", 66, 14},  {"1)2", 66, 14},       {"1)-2", 66, 14},
      {"'abcde'", 67, 22}, {"'abcd", 67, 22}, {"\"ab'cd\"", 67, 22}, {"1/0", 70, 14},
      {"1\\0", 70, 14},    {"0/0", 70, 14},   {"5/(3-3)", 70, 14},   {"1/0*2", 70, 14},
      {"1+2x", 63, 14},    {"1+2)", 59, 11},
  };
  auto e = make_env();
  for (const ErrorCase& c : cases) {
    Outcome o = eval(*e, c.text);
    EXPECT_EQ(o.site, c.site) << c.text;
    EXPECT_EQ(o.message, c.message) << c.text;
  }
}

TEST(Expression, StopMessageGoesToTheConsole) {
  auto e = make_env();
  e->ctx.line_nr = 12;
  Outcome o = eval(*e, "7\\(1-1)");
  EXPECT_EQ(o.site, 70);
  EXPECT_EQ(e->con.out, message_line(70, "Ungueltiger Ausdruck", 12));
}

TEST(Expression, NestingLimit) {
  auto e = make_env();
  // 20 operators above the bottom marker are accepted, 21 are too many
  const struct {
    std::string text;
    int32_t value;
  } accepted[] = {
      {repeat("(", 20) + "1" + repeat(")", 20), 1},
      {repeat("-", 20) + "1", 1},
      {repeat("!", 20) + "0", 0},
      {repeat("~", 19) + "(0)", -1},
      {"1+" + repeat("(", 19) + "1" + repeat(")", 19), 2},
      {"1+2*" + repeat("(", 18) + "3" + repeat(")", 18), 7},
      {"1||2&&3|4^5&6==7<8<<9+10*" + repeat("-", 10) + "1", 1},
  };
  for (const auto& c : accepted) {
    Outcome o = eval(*e, c.text);
    EXPECT_EQ(o.site, -1) << c.text;
    EXPECT_EQ(o.value, c.value) << c.text;
  }
  const std::string refused[] = {
      repeat("(", 21) + "1" + repeat(")", 21),
      repeat("-", 21) + "1",
      repeat("!", 21) + "0",
      "1+" + repeat("(", 20) + "1" + repeat(")", 20),
      "1+2*" + repeat("(", 19) + "3" + repeat(")", 19),
      "1||2&&3|4^5&6==7<8<<9+10*" + repeat("-", 11) + "1",
      // the limit is tested before the term: nothing behind it is read
      repeat("(", 21) + "1=",
  };
  for (const std::string& text : refused) {
    Outcome o = eval(*e, text);
    EXPECT_EQ(o.site, 58) << text;
    EXPECT_EQ(o.message, 26) << text;
  }
  // The limit counts pending operators, not the length of the expression.
  std::string lng = "1";
  for (int i = 0; i < 5000; ++i) lng += "+(1*2)";
  EXPECT_EQ(eval(*e, lng).value, 10001);
}

TEST(Expression, UnresolvedSymbolStopsTheEvaluation) {
  auto e = make_env();
  e->sym.ins_lab("neg", 77, -2);  // defined, value not yet known
  e->sym.ins_lab("known", 3, 2);
  const std::string unresolved[] = {
      "x",    "x+1",  "1+x",  "neg",   "neg+1",     "a.b",   "known.b",
      "x)",   "x+)",  "x=2",  "1+x=2", "x/0",       "x*1/0", "0&&x",
      "x&&0", "1||x", "x||1", "(x",    "x+'abcde'", "-(x)",  "known+x",
  };
  for (const std::string& text : unresolved) {
    Outcome o = eval(*e, text);
    EXPECT_EQ(o.site, -1) << text;
    EXPECT_EQ(o.result, 0) << text;
    EXPECT_EQ(o.value, kUntouched) << text;
  }
  // What stands left of the unresolved term has been applied already, and
  // both sides of && and || are evaluated.
  const ErrorCase before[] = {
      {"1/0+x", 70, 14},  {"0&&1/0", 70, 14}, {"1||1/0", 70, 14},
      {"1/0||x", 70, 14}, {"1=x", 61, 14},    {"+x", 60, 12},
  };
  for (const ErrorCase& c : before) EXPECT_EQ(eval(*e, c.text).site, c.site) << c.text;

  // Once the symbol is resolved, the syntax error behind it is found.
  e->ctx.pass2 = e->ctx.writing = 1;
  e->sym.ins_lab("x", 1, 2);
  const ErrorCase later[] = {
      {"1+x=2", 61, 14}, {"x)", 59, 11},  {"x+)", 60, 12},
      {"(x", 66, 14},    {"x/0", 70, 14}, {"x+'abcde'", 67, 22},
  };
  for (const ErrorCase& c : later) EXPECT_EQ(eval(*e, c.text).site, c.site) << c.text;
  EXPECT_EQ(eval(*e, "x||1").value, 1);
}

TEST(Expression, GetWertInBothPasses) {
  auto e = make_env();
  // pass 1: a forward reference counts as 0 of the byte class
  Outcome o = eval(*e, "fwd+70000", true);
  EXPECT_EQ(o.site, -1);
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.value, 0);
  o = eval(*e, "70000", true);
  EXPECT_EQ(o.result, 3);
  EXPECT_EQ(o.value, 70000);
  e->sym.ins_lab("fwd", 0, -3);  // pass 1 left it unresolved
  EXPECT_EQ(eval(*e, "fwd", true).value, 0);

  // pass 2: the real value and class, or site 57 if still unresolved
  e->ctx.pass2 = e->ctx.writing = 1;
  e->sym.ins_lab("fwd", 5, 3);
  o = eval(*e, "fwd+70000", true);
  EXPECT_EQ(o.result, 3);
  EXPECT_EQ(o.value, 70005);
  o = eval(*e, "fwd*100", true);
  EXPECT_EQ(o.result, 2);
  EXPECT_EQ(o.value, 500);
  o = eval(*e, "never", true);
  EXPECT_EQ(o.site, 57);
  EXPECT_EQ(o.message, 10);
  EXPECT_EQ(e->con.out, message_line(57, "Label nicht gefunden", 1));
  e->sym.ins_lab("fwd", 5, -3);
  EXPECT_EQ(eval(*e, "1+fwd", true).site, 57);
  // get_w itself reports no error in pass 2
  o = eval(*e, "never");
  EXPECT_EQ(o.site, -1);
  EXPECT_EQ(o.result, 0);
}

// The late forms skip the lookup of a lone name in pass 1 only: they stop
// where get_w and get_wert stop, and give their results but for that name.
TEST(Expression, LateFormsSkipOnlyALoneNameInPassOne) {
  auto e = make_env();
  e->sym.ins_lab("known", 300, 2);
  e->sym.ins_lab("neg", 5, -2);
  const char* const texts[] = {"known",   "neg",     "nowhere", "_loc",   "a.b",
                               "known+1", "1+known", "known)",  "known=", "(known)",
                               "-known",  "'abcde'", "'ab'",    "7",      "$",
                               "known/0", "1/0",     "x.b",     "@",      "@@"};
  for (int pass2 = 0; pass2 <= 1; ++pass2) {
    e->ctx.pass2 = e->ctx.writing = pass2;
    for (const char* text : texts) {
      SCOPED_TRACE(std::string(text) + (pass2 ? " in pass 2" : " in pass 1"));
      const bool lone_name =
          buchst(text[0]) && std::string(text).find_first_of("+)=/") == std::string::npos;
      Outcome w = eval(*e, text), late;
      try {
        late.result = e->ex.get_w_late(text, late.value);
      } catch (const RunEnd& end) {
        late.site = end.site;
      }
      Outcome wert = eval(*e, text, true), wert_late;
      try {
        wert_late.result = e->ex.get_wert_late(text, wert_late.value);
      } catch (const RunEnd& end) {
        wert_late.site = end.site;
      }
      EXPECT_EQ(late.site, w.site);
      EXPECT_EQ(wert_late.site, wert.site);
      if (!pass2 && lone_name) {
        EXPECT_EQ(late.result, 0);
        EXPECT_EQ(late.value, kUntouched);
        EXPECT_EQ(wert_late.result, 1);
        EXPECT_EQ(wert_late.value, 0);
      } else {
        EXPECT_EQ(late.result, w.result);
        EXPECT_EQ(late.value, w.value);
        EXPECT_EQ(wert_late.result, wert.result);
        EXPECT_EQ(wert_late.value, wert.value);
      }
    }
  }
}

TEST(Expression, TermReaderMovesTheCursor) {
  auto e = make_env();
  e->sym.ins_lab("ab_9", 42, 3);
  const struct {
    const char* text;
    int result;
    int32_t value;
    int length;  // of the term
  } cases[] = {
      {"123+", 1, 123, 3},
      {"$1fg", 1, 31, 3},
      {"%1012", 1, 5, 4},
      {"$", 1, 0, 1},
      {"'ab'x", 1, 24930, 4},
      {"'ab", 1, 24930, 3},
      {"'abcd'", 1, 1633837924, 6},
      {"ab_9+1", 1, 42, 4},
      {"ab_9x", 0, 0, 0},
      {"undef", 0, 0, 0},
      {"+", 0, 0, 0},
  };
  for (const auto& c : cases) {
    const char* cur = c.text;
    int32_t v = kUntouched;
    EXPECT_EQ(e->ex.get_zahl(cur, v), c.result) << c.text;
    EXPECT_EQ(cur - c.text, c.length) << c.text;
    if (c.result == 1) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// ---------------------------------------------------------------------------
// Randomized: expression trees, rendered as text with the parentheses the
// precedence needs (and some more), against their evaluation with 32-bit
// wrapping done here.

struct Node {
  enum Kind { Leaf, Prefix, Binary } kind = Leaf;
  std::string op;  // operator text
  int group = 0;   // binary: precedence group, 1..10
  int parens = 0;  // parentheses around this node
  std::unique_ptr<Node> a, b;
  // leaves
  std::string text;
  uint32_t value = 0;
  bool resolved = true;
  bool quoted = false;  // a character constant of fewer than four characters
};

struct BinOp {
  const char* text;
  int group;
};
const BinOp kBinary[] = {
    {"*", 1},  {"/", 1}, {"\\", 1}, {"+", 2},  {"-", 2},  {"<<", 3},
    {">>", 3}, {"<", 4}, {">", 4},  {"<=", 4}, {">=", 4}, {"==", 5},
    {"!=", 5}, {"&", 6}, {"^", 7},  {"|", 8},  {"&&", 9}, {"||", 10},
};

struct Sym {
  const char* name;
  int32_t value;
  int kind;  // negative: unresolved
};
const Sym kSymbols[] = {
    {"alpha", 1000, 3}, {"b9", -7, 2},   {"#h", 0x12345678, 3}, {"x_y", 0, 2},  {".dot", 65535, 3},
    {"@v", -129, 4},    {"neg", 11, -2}, {"nowhere", 0, -1},    {"_loc", 3, 1},
};

struct Gen {
  std::mt19937_64 rng;
  explicit Gen(uint64_t seed) : rng(seed) {}

  uint64_t below(uint64_t n) { return rng() % n; }
  bool chance(int percent) { return below(100) < static_cast<uint64_t>(percent); }

  std::unique_ptr<Node> leaf() {
    auto n = std::make_unique<Node>();
    const char* hex = "0123456789abcdef";
    switch (below(6)) {
      case 0: {  // decimal, up to 12 digits
        uint64_t v = below(4) == 0 ? below(1000000000000ull) : below(70000);
        n->text = std::to_string(v);
        if (chance(10)) n->text = "0" + n->text;
        n->value = static_cast<uint32_t>(v);
        break;
      }
      case 1: {  // hexadecimal, 0 to 16 digits
        int digits = static_cast<int>(below(17));
        uint64_t v = 0;
        n->text = "$";
        for (int i = 0; i < digits; ++i) {
          int d = static_cast<int>(below(16));
          n->text += hex[d];
          v = v * 16 + static_cast<uint64_t>(d);
        }
        n->value = static_cast<uint32_t>(v);
        break;
      }
      case 2: {  // binary, 0 to 40 digits
        int digits = static_cast<int>(below(41));
        uint64_t v = 0;
        n->text = "%";
        for (int i = 0; i < digits; ++i) {
          int d = static_cast<int>(below(2));
          n->text += static_cast<char>('0' + d);
          v = v * 2 + static_cast<uint64_t>(d);
        }
        n->value = static_cast<uint32_t>(v);
        break;
      }
      case 3: {  // character constant, 0 to 4 characters
        char quote = chance(50) ? '\'' : '"';
        int count = static_cast<int>(below(5));
        uint64_t v = 0;
        n->text = quote;
        for (int i = 0; i < count; ++i) {
          int ch;
          do {
            ch = static_cast<int>(1 + below(255));
          } while (ch == quote);
          n->text += static_cast<char>(ch);
          v = v << 8 | static_cast<uint64_t>(ch);
        }
        n->text += quote;
        n->value = static_cast<uint32_t>(v);
        n->quoted = count < 4;
        break;
      }
      default: {  // symbol reference
        const Sym& s = kSymbols[below(std::size(kSymbols))];
        n->text = s.name;
        n->value = static_cast<uint32_t>(s.value);
        n->resolved = s.kind > 0;
        if (n->resolved || chance(30)) break;
        // mostly resolved symbols: unresolved ones end the evaluation
        const Sym& r = kSymbols[below(6)];
        n->text = r.name;
        n->value = static_cast<uint32_t>(r.value);
        n->resolved = true;
        break;
      }
    }
    return n;
  }

  std::unique_ptr<Node> tree(int depth) {
    std::unique_ptr<Node> n;
    if (depth <= 0 || chance(25)) {
      n = leaf();
    } else if (chance(20)) {
      n = std::make_unique<Node>();
      n->kind = Node::Prefix;
      n->op = "!~-"[below(3)];
      n->a = tree(depth - 1);
    } else {
      n = std::make_unique<Node>();
      n->kind = Node::Binary;
      const BinOp& op = kBinary[below(std::size(kBinary))];
      n->op = op.text;
      n->group = op.group;
      n->a = tree(depth - 1);
      n->b = tree(depth - 1);
    }
    if (chance(8)) n->parens = static_cast<int>(1 + below(2));
    // now and then a long chain of prefix operators or parentheses, which
    // may pass the limit of pending operators
    if (chance(1)) {
      int count = static_cast<int>(12 + below(12));
      for (int i = 0; i < count; ++i) {
        if (chance(50)) {
          ++n->parens;
        } else {
          auto p = std::make_unique<Node>();
          p->kind = Node::Prefix;
          p->op = "!~-"[below(3)];
          p->a = std::move(n);
          n = std::move(p);
        }
      }
    }
    return n;
  }
};

// The precedence group of a node as its parent sees it: 0 for a term, a
// prefix operator or anything in parentheses.
int group_of(const Node& n) { return n.parens > 0 || n.kind != Node::Binary ? 0 : n.group; }

// Adds the parentheses that the rendered text needs to keep the tree's shape:
// a binary operand of a prefix operator, a left operand of a looser group, a
// right operand of the same or a looser group.
void add_needed_parens(Node& n) {
  if (n.a) add_needed_parens(*n.a);
  if (n.b) add_needed_parens(*n.b);
  if (n.kind == Node::Prefix && group_of(*n.a) > 0) n.a->parens = 1;
  if (n.kind == Node::Binary) {
    if (group_of(*n.a) > n.group) n.a->parens = 1;
    if (group_of(*n.b) >= n.group) n.b->parens = 1;
  }
}

// Renders the tree; `last_quoted` tells whether the text ends with the
// closing quote of a character constant of fewer than four characters.
void render(const Node& n, std::string& out, bool& last_quoted) {
  out.append(static_cast<std::size_t>(n.parens), '(');
  if (n.kind == Node::Leaf) {
    out += n.text;
    last_quoted = n.quoted;
  } else if (n.kind == Node::Prefix) {
    out += n.op;
    render(*n.a, out, last_quoted);
  } else {
    render(*n.a, out, last_quoted);
    out += n.op;
    render(*n.b, out, last_quoted);
  }
  out.append(static_cast<std::size_t>(n.parens), ')');
  if (n.parens > 0) last_quoted = false;
}

// How the evaluation of a tree ends: a value, or a stop.
struct Stop {
  int site;  // 0: an unresolved symbol
};

// Evaluates in the order the text is read: operands left to right, each
// operator once its right operand is complete. `pending` counts the
// operators and parentheses stacked while this node is read.
uint32_t evaluate(const Node& n, int pending) {
  pending += n.parens;
  if (n.kind == Node::Leaf) {
    if (pending > 20) throw Stop{58};
    if (!n.resolved) throw Stop{0};
    return n.value;
  }
  if (n.kind == Node::Prefix) {
    uint32_t v = evaluate(*n.a, pending + 1);
    if (n.op == "!") return v == 0 ? 1 : 0;
    if (n.op == "~") return ~v;
    return 0u - v;
  }
  uint32_t ua = evaluate(*n.a, pending);
  uint32_t ub = evaluate(*n.b, pending + 1);
  int64_t a = static_cast<int32_t>(ua), b = static_cast<int32_t>(ub);
  const std::string& op = n.op;
  if (op == "*") return static_cast<uint32_t>(static_cast<uint64_t>(a * b));
  if (op == "/" || op == "\\") {
    if (b == 0) throw Stop{70};
    return static_cast<uint32_t>(static_cast<uint64_t>(op == "/" ? a / b : a % b));
  }
  if (op == "+") return ua + ub;
  if (op == "-") return ua - ub;
  if (op == "<<") return static_cast<uint32_t>(static_cast<uint64_t>(a) << (ub % 32));
  if (op == ">>") return static_cast<uint32_t>(static_cast<uint64_t>(a >> (ub % 32)));
  if (op == "<") return a < b;
  if (op == ">") return a > b;
  if (op == "<=") return a <= b;
  if (op == ">=") return a >= b;
  if (op == "==") return a == b;
  if (op == "!=") return a != b;
  if (op == "&") return ua & ub;
  if (op == "^") return ua ^ ub;
  if (op == "|") return ua | ub;
  if (op == "&&") return a != 0 && b != 0;
  return a != 0 || b != 0;  // ||
}

int expected_class(uint32_t u) {
  int64_t v = static_cast<int32_t>(u);
  if (v >= -128 && v <= 255) return 1;
  if (v >= -32768 && v <= 65535) return 2;
  return 3;
}

TEST(Expression, RandomTreesAgreeWithTheirEvaluation) {
  auto e = make_env();
  for (const Sym& s : kSymbols) e->sym.ins_lab(s.name, s.value, s.kind);
  Gen gen(20240611);
  int values = 0, unresolved = 0, deep = 0, zero_div = 0, open_quote = 0;
  for (int i = 0; i < 40000; ++i) {
    std::unique_ptr<Node> t = gen.tree(static_cast<int>(1 + gen.below(7)));
    add_needed_parens(*t);
    std::string text;
    bool last_quoted = false;
    render(*t, text, last_quoted);
    // a character constant at the very end may stay open
    if (last_quoted && gen.chance(40)) {
      text.pop_back();
      ++open_quote;
    }
    int want_site = -1;
    uint32_t want = 0;
    try {
      want = evaluate(*t, 0);
    } catch (const Stop& s) {
      want_site = s.site;
    }
    Outcome o = eval(*e, text);
    SCOPED_TRACE(text);
    if (want_site == -1) {
      ++values;
      ASSERT_EQ(o.site, -1);
      ASSERT_EQ(o.value, static_cast<int32_t>(want));
      ASSERT_EQ(o.result, expected_class(want));
    } else if (want_site == 0) {
      ++unresolved;
      ASSERT_EQ(o.site, -1);
      ASSERT_EQ(o.result, 0);
      ASSERT_EQ(o.value, kUntouched);
    } else {
      ++(want_site == 58 ? deep : zero_div);
      ASSERT_EQ(o.site, want_site);
    }
  }
  // every kind of outcome has been exercised in earnest
  EXPECT_GT(values, 20000);
  EXPECT_GT(unresolved, 500);
  EXPECT_GT(deep, 50);
  EXPECT_GT(zero_div, 500);
  EXPECT_GT(open_quote, 100);
}

// ---------------------------------------------------------------------------
// Randomized: sequences of tokens, well formed or not, against the rule that
// the evaluator carries out, written here as plainly as it reads: both stacks
// held whole, each character decided where it stands. Every stop must come
// from the same site at the same point, every value must agree.

// A term at p as the rule reads it: 1 and its value, 0 for an unresolved
// symbol; may stop with site 67.
int rule_term(Env& e, const char*& p, int32_t& v) {
  const auto* q = reinterpret_cast<const unsigned char*>(p);
  uint32_t u = 0;
  const unsigned char c = *q;
  if (c >= '0' && c <= '9') {
    while (*q >= '0' && *q <= '9') u = u * 10 + (*q++ - '0');
  } else if (c == '$') {
    for (++q;; ++q) {
      if (*q >= '0' && *q <= '9')
        u = u * 16 + (*q - '0');
      else if (*q >= 'a' && *q <= 'f')
        u = u * 16 + (*q - 'a' + 10);
      else
        break;
    }
  } else if (c == '%') {
    for (++q; *q == '0' || *q == '1'; ++q) u = u * 2 + (*q - '0');
  } else if (c == '\'' || c == '"') {
    ++q;
    for (int n = 0;; ++n) {
      if (n == 4) {
        if (*q != c) {
          e.ctx.fault.at = p;
          e.ctx.ende(67, 22);
        }
        ++q;
        break;
      }
      if (*q == 0) break;
      if (*q == c) {
        ++q;
        break;
      }
      u = u * 256 + *q++;
    }
  } else {
    const unsigned char* r = q + 1;
    while (buchzahl(*r)) ++r;
    int32_t found;
    if (!e.sym.get_lab(std::string_view(p, static_cast<std::size_t>(r - q)), found)) return 0;
    v = found;
    p = reinterpret_cast<const char*>(r);
    return 1;
  }
  v = static_cast<int32_t>(u);
  p = reinterpret_cast<const char*>(q);
  return 1;
}

// Where the rule stopped at an unresolved term: the term, the operators
// above the bottom marker and the values pending.
struct RuleStop {
  const char* rest = nullptr;
  std::vector<int> ops;
  std::vector<int32_t> vals;
};

// get_w by the rule; `stop` is filled where it stops at an unresolved term.
int rule_get_w(Env& e, const char* p, int32_t& value, RuleStop* stop = nullptr) {
  // codes: prefix 0..2, binary by group, end 44, "(" 48, ")" 49, bottom 52
  std::vector<int> ops = {52};
  std::vector<int32_t> vals;
  for (;;) {
    for (;;) {  // a term is due
      if (ops.size() - 1 > 20 || vals.size() > 20) e.ctx.ende(58, 26);
      const char c = *p;
      if (c == 0) e.ctx.ende(59, 11);
      if (c == '(' || c == '!' || c == '~' || c == '-') {
        ops.push_back(c == '(' ? 48 : c == '!' ? 0 : c == '~' ? 1 : 2);
        ++p;
        continue;
      }
      if (c == '$' || c == '%' || c == '\'' || c == '"' || buchzahl(c)) {
        int32_t v;
        if (!rule_term(e, p, v)) {
          if (stop != nullptr) *stop = {p, std::vector<int>(ops.begin() + 1, ops.end()), vals};
          return 0;
        }
        vals.push_back(v);
        break;
      }
      e.ctx.fault.at = p;
      e.ctx.ende(60, 12);
    }
    for (;;) {  // an operator is due
      const char c = *p++;
      const char next = c != 0 ? *p : 0;
      const auto two = [&](char second, int code) {
        if (next != second) return -1;
        ++p;
        return code;
      };
      int code;
      int t;
      switch (c) {
        case 0: code = 44; break;
        case '*': code = 4; break;
        case '/': code = 5; break;
        case '\\': code = 6; break;
        case '+': code = 8; break;
        case '-': code = 9; break;
        case '<': code = (t = two('<', 12)) >= 0 ? t : (t = two('=', 18)) >= 0 ? t : 16; break;
        case '>': code = (t = two('>', 13)) >= 0 ? t : (t = two('=', 19)) >= 0 ? t : 17; break;
        case '=':
          if ((code = two('=', 20)) < 0) {
            e.ctx.fault.at = p - 1;
            e.ctx.ende(61, 14);
          }
          break;
        case '!':
          if ((code = two('=', 21)) < 0) {
            e.ctx.fault.at = p - 1;
            e.ctx.ende(62, 14);
          }
          break;
        case '&': code = (t = two('&', 36)) >= 0 ? t : 24; break;
        case '^': code = 28; break;
        case '|': code = (t = two('|', 40)) >= 0 ? t : 32; break;
        case ')': code = 49; break;
        default: e.ctx.fault.at = p - 1; e.ctx.ende(63, 14);
      }
      // every stacked operator of this group or a tighter one, and "(" for ")"
      bool closed = false;
      while (ops.back() / 4 <= code / 4) {
        if (vals.empty()) e.ctx.ende(64, 14);
        const int op = ops.back();
        ops.pop_back();
        if (op == 49) e.ctx.ende(65, 14);
        if (op == 48) {
          closed = true;
          break;
        }
        int32_t& a = vals[vals.size() - (op <= 2 ? 1 : 2)];
        const int32_t b = vals.back();
        const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
        if (op <= 2) {
          a = op == 0   ? (b == 0)
              : op == 1 ? static_cast<int32_t>(~ub)
                        : static_cast<int32_t>(0u - ub);
          continue;
        }
        if ((op == 5 || op == 6) && b == 0) e.ctx.ende(70, 14);
        switch (op) {
          case 4: a = static_cast<int32_t>(ua * ub); break;
          case 5: a = a == kMin && b == -1 ? kMin : a / b; break;
          case 6: a = a == kMin && b == -1 ? 0 : a % b; break;
          case 8: a = static_cast<int32_t>(ua + ub); break;
          case 9: a = static_cast<int32_t>(ua - ub); break;
          case 12: a = static_cast<int32_t>(ua << (ub % 32)); break;
          case 13: a = a >> (ub % 32); break;
          case 16: a = a < b; break;
          case 17: a = a > b; break;
          case 18: a = a <= b; break;
          case 19: a = a >= b; break;
          case 20: a = a == b; break;
          case 21: a = a != b; break;
          case 24: a = a & b; break;
          case 28: a = a ^ b; break;
          case 32: a = a | b; break;
          case 36: a = a != 0 && b != 0; break;
          default: a = a != 0 || b != 0; break;
        }
        vals.pop_back();
      }
      if (closed) continue;
      if (code == 44) {
        if (ops.size() != 1 || vals.size() != 1) e.ctx.ende(66, 14);
        value = vals[0];
        return size_class(vals[0]);
      }
      ops.push_back(code);
      break;
    }
  }
}

Outcome rule_eval(Env& e, const std::string& text, RuleStop* stop = nullptr) {
  Outcome o;
  try {
    o.result = rule_get_w(e, text.c_str(), o.value, stop);
  } catch (const RunEnd& end) {
    o.site = end.site;
    o.message = end.message;
  }
  return o;
}

TEST(Expression, RandomTokensFollowTheRule) {
  static const char* const kTerms[] = {
      "7",     "0",  "4294967297", "$ff", "$",     "%101", "%", "'a'",     "'ab'", "'abcd'",
      "\"x\"", "''", "five",       "big", "alpha", "b9",   "@", "nowhere", "neg",  "'abcde'"};
  static const char* const kOps[] = {"*",  "/",  "\\", "+",  "-", "<<", ">>", "<",  ">",
                                     "<=", ">=", "==", "!=", "&", "^",  "|",  "&&", "||"};
  static const char* const kOdd[] = {"=", "!", "A", " ", ",", "<>", "\x84", ")", "(", "0", "'"};
  auto e = make_env();
  for (const Sym& s : kSymbols) e->sym.ins_lab(s.name, s.value, s.kind);
  e->sym.ins_lab("five", 5, 3);
  e->sym.ins_lab("big", 70000, 2);
  // The same names, all resolved: where an evaluation that can be kept
  // stopped, it goes on here.
  auto r = make_env();
  for (const Sym& s : kSymbols) r->sym.ins_lab(s.name, s.value, s.kind < 0 ? -s.kind : s.kind);
  r->sym.ins_lab("five", 5, 3);
  r->sym.ins_lab("big", 70000, 2);
  std::mt19937_64 rng(20240612);
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  std::map<int, int> sites;
  int values = 0, resumed = 0;
  for (int i = 0; i < 200000; ++i) {
    // mostly terms and operators taking turns, with prefix operators and
    // parentheses, now and then a token where it does not belong
    std::string text;
    bool term_due = true;
    const std::size_t tokens = 1 + below(i % 10 == 0 ? 40 : 12);
    for (std::size_t k = 0; k < tokens; ++k) {
      if (below(12) == 0) {
        text += kOdd[below(std::size(kOdd))];
        continue;
      }
      if (term_due) {
        while (below(4) == 0) text += "(!~-"[below(4)];
        if (below(40) == 0) text.append(16 + below(8), "(-"[below(2)]);  // about the limit
        text += kTerms[below(std::size(kTerms))];
        term_due = false;
      } else {
        while (below(5) == 0) text += ')';
        text += kOps[below(std::size(kOps))];
        term_due = true;
      }
    }
    while (!term_due && below(3) == 0) text += ')';
    SCOPED_TRACE(text);
    // Every other one as an operand that can be kept. A stop notes the byte
    // at fault where the rule does, and leaves the note alone elsewhere.
    e->ctx.keeping = i % 2;
    e->ex.suspended.set = false;
    RuleStop stop;
    e->ctx.fault.at = nullptr;
    const Outcome want = rule_eval(*e, text, &stop);
    const char* const want_at = e->ctx.fault.at;
    e->ctx.fault.at = nullptr;
    const Outcome got = eval(*e, text);
    ASSERT_EQ(got.site, want.site);
    ASSERT_EQ(got.message, want.message);
    ASSERT_EQ(e->ctx.fault.at, want_at);
    if (want.site == -1) {
      ASSERT_EQ(got.result, want.result);
      ASSERT_EQ(got.value, want.value);
      values += want.result != 0;
    }
    ++sites[want.site];
    // Stopped at an unresolved term while keeping: the stacks as the rule
    // has them there, and going on from there once the names are resolved
    // gives what the whole text then gives.
    const bool kept = e->ctx.keeping != 0 && want.site == -1 && want.result == 0;
    const Suspension& s = e->ex.suspended;
    ASSERT_EQ(s.set, kept);
    if (!kept) continue;
    ASSERT_EQ(s.rest, stop.rest);
    ASSERT_EQ(static_cast<std::size_t>(s.top), stop.ops.size());
    ASSERT_EQ(static_cast<std::size_t>(s.nv), stop.vals.size());
    ASSERT_EQ(std::vector<int>(s.ops + 1, s.ops + 1 + s.top), stop.ops);
    ASSERT_EQ(std::vector<int32_t>(s.vals, s.vals + s.nv), stop.vals);
    const Outcome full = rule_eval(*r, text);
    Outcome on;
    try {
      on.result = r->ex.resume(s, s.rest, on.value);
    } catch (const RunEnd& end) {
      on.site = end.site;
      on.message = end.message;
    }
    ASSERT_EQ(on.site, full.site);
    ASSERT_EQ(on.message, full.message);
    ASSERT_EQ(on.result, full.result);
    ASSERT_EQ(on.value, full.value);
    resumed += s.top > 0;
  }
  EXPECT_GT(resumed, 1000) << "resumed";
  // values, unresolved symbols and every stop of the evaluator but the
  // internal 64 came up in earnest
  EXPECT_GT(values, 10000);
  for (int site : {-1, 58, 59, 60, 61, 62, 63, 65, 66, 67, 70}) EXPECT_GT(sites[site], 100) << site;
}

// ---------------------------------------------------------------------------
// Whole assemblies: the reader folds, the operand reader compacts, dc.l shows
// the value in the BIN file.

struct AsmCase {
  const char* source;
  const char* bin;
  int site;
  int line;
};

TEST(Expression, ValuesThroughTheAssembler) {
  const AsmCase cases[] = {
      {"dc.l ('A'),'A'\n", "00 00 00 61 00 00 00 41", 0, 2},
      {"dc.l $FF,%1010,$\n", "00 00 00 ff 00 00 00 0a 00 00 00 00", 0, 2},
      {"dc.l 1 + 2 * 3 , - 1\n", "00 00 00 07 ff ff ff ff", 0, 2},
      {"dc.l 4294967295,4294967296\n", "ff ff ff ff 00 00 00 00", 0, 2},
      {"dc.l 'abcd',\"ab\"\n", "61 62 63 64 00 00 61 62", 0, 2},
      {"dc.l \"A,B\"\n", "00 41 2c 42", 0, 2},
      {"dc.l (1,2)\n", "<missing>", 63, 1},
      {"dc.l x*2\nx = 21\n", "00 00 00 2a", 0, 3},
      {"x = y+1\ny = 1\ndc.l x\n", "00 00 00 02", 0, 4},
      {"dc.l y+1=2\ny = 1\n", "", 61, 1},
      {"x = y)\ny = 1\n", "", 59, 1},
      {"dc.l never\n", "", 57, 1},
      {"\n\ndc.l 1/0\n", "<missing>", 70, 3},
      {"dc.l $80000000/-1,$80000000\\-1\n", "80 00 00 00 00 00 00 00", 0, 2},
  };
  for (const AsmCase& c : cases) {
    MemRun r = assemble(c.source);
    std::string bin = r.bin() == "<missing>" ? "<missing>" : hex_bytes(r.bin());
    EXPECT_EQ(bin, c.bin) << c.source;
    EXPECT_EQ(r.result.site, c.site) << c.source;
    EXPECT_EQ(r.result.line, c.line) << c.source;
  }
}

}  // namespace
}  // namespace orvik::test
