// Operand fields: reading them from a line, compacting them with del_blank,
// and dec_operand for the three-operand instructions.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "charclass.hpp"
#include "expr.hpp"
#include "reader.hpp"
#include "scanner.hpp"
#include "support.hpp"
#include "symbols.hpp"

namespace orvik::test {
namespace {

// A scanner reading `source` as t.mac from its start, in pass 1.
struct ScanEnv : Core {
  Expr ex{ctx, sym};
  NoEcho sink;
  Reader rd{ctx, sink};
  int if_wert = 0;
  Scanner scan{ctx, rd, sym, ex, if_wert};

  explicit ScanEnv(const std::string& source = "") {
    open_source(source);
    rd.start_pass();
  }
};

std::unique_ptr<ScanEnv> make_env(const std::string& source = "") {
  return std::make_unique<ScanEnv>(source);
}

TEST(Operand, DelBlank) {
  const struct {
    std::string in;
    std::string out;  // when it does not stop
    int site;         // 0: no stop
  } cases[] = {
      // blanks around operators and at the ends go
      {"a + b", "a+b", 0},
      {"  a+b  ", "a+b", 0},
      {"- 1", "-1", 0},
      {"( a , b )", "(a,b)", 0},
      {"a (", "a(", 0},
      {"$ 1", "$1", 0},
      {"% 1", "%1", 0},
      {"", "", 0},
      {"   ", "", 0},
      // a blank between two parts of names or numbers
      {"a b", "", 68},
      {"a 1", "", 68},
      {"1 2", "", 68},
      {"1 a", "", 68},
      {"$1 2", "", 68},
      {"a _b", "", 68},
      {"a #b", "", 68},
      {"@ @", "", 68},
      {"x. w", "", 68},
      {"(a b)", "", 68},
      {"1+a  b", "", 68},
      // the size suffix: .b .w .l, then the end, "(" or "{"
      {"x .w", "x.w", 0},
      {"x .b", "x.b", 0},
      {"x .l", "x.l", 0},
      {"x   .w   ", "x.w", 0},
      {"1 .w", "1.w", 0},
      {"x .w(", "x.w(", 0},
      {"x .l  (a)", "x.l(a)", 0},
      {"x .b{", "x.b{", 0},
      {"x .w {", "x.w{", 0},
      {"x .q", "", 68},
      {"x .wa", "", 68},
      {"x .w)", "", 68},
      {"x .w+1", "", 68},
      {"x .w .w", "", 68},
      {"x . w", "", 68},
      {"x .", "", 68},
      {"x .w,", "", 68},
      // strings keep their blanks; a quote is no part of a name
      {"' a b '", "' a b '", 0},
      {"'a' b", "'a'b", 0},
      {"a 'b'", "a'b'", 0},
      {"a 'b' c", "a'b'c", 0},
      {"\"a ' b\" + 1", "\"a ' b\"+1", 0},
      {"'a \" b'", "'a \" b'", 0},
      {"\"x\" \"y\"", "\"x\"\"y\"", 0},
      {"'x' .q", "'x'.q", 0},
      {"'a b", "'a b", 0},
      {"1 + 'a b  ", "1+'a b  ", 0},
      {"'\xe4 \xe4' ", "'\xe4 \xe4'", 0},
  };
  auto e = make_env();
  for (const auto& c : cases) {
    std::string s = c.in;
    int site = stop_site([&] { e->scan.del_blank(s); });
    EXPECT_EQ(site, c.site) << c.in;
    if (c.site == 0) {
      EXPECT_EQ(s, c.out) << c.in;
    } else {
      EXPECT_EQ(e->con.out, message_line(68, "Ungueltiges Leerzeichen", 1)) << c.in;
      e->con.out.clear();
    }
  }
}

// del_blank as a walk over the bytes one at a time, each judged by the byte
// before it: the rule that del_blank carries out in runs.
std::string del_blank_bytewise(const std::string& s, int& site) {
  std::string out;
  int quote = 0;
  int prev = 0;
  bool last_nonblank_in_name = false;
  site = 0;  // no stop
  for (std::size_t r = 0; r < s.size(); ++r) {
    const int c = static_cast<unsigned char>(s[r]);
    if (prev != 0 && prev != ' ') last_nonblank_in_name = buchzahl(prev);
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ' ') {
      prev = c;
      continue;
    } else if (prev == ' ' && buchzahl(c) && last_nonblank_in_name) {
      bool suffix = false;
      if (c == '.' && r + 1 < s.size() && (s[r + 1] == 'b' || s[r + 1] == 'w' || s[r + 1] == 'l')) {
        std::size_t k = r + 2;
        while (k < s.size() && s[k] == ' ') ++k;
        suffix = k == s.size() || s[k] == '(' || s[k] == '{';
      }
      if (!suffix) {
        site = 68;
        return "";
      }
    }
    out += static_cast<char>(c);
    prev = c;
  }
  return out;
}

TEST(Operand, DelBlankAgreesWithTheBytewiseRule) {
  std::mt19937 rng(20240612);
  const std::string alphabet = "   ab1.wl_({)+'\"\xe4";
  auto e = make_env();
  int stops = 0, kept = 0, suffixes = 0, long_kept = 0;
  for (int i = 0; i < 100000; ++i) {
    // mostly short fields; now and then one of many chunks, and longer than
    // a line, as in pass 1
    std::string in;
    const int length = static_cast<int>(i % 8 == 0 ? rng() % 200 : rng() % 12);
    for (int n = length; n > 0; --n) in += alphabet[rng() % alphabet.size()];
    int want_site;
    const std::string want = del_blank_bytewise(in, want_site);
    std::string got = in;
    const int site = stop_site([&] { e->scan.del_blank(got); });
    ASSERT_EQ(site, want_site) << in;
    if (site == 0) {
      ASSERT_EQ(got, want) << in;
      ++kept;
      long_kept += in.size() > 40;
      const std::size_t at = in.find_first_not_of(' ');
      if (at != std::string::npos && in.find(" .", at) != std::string::npos) ++suffixes;
    } else {
      ++stops;
    }
  }
  EXPECT_GT(stops, 5000);
  EXPECT_GT(kept, 10000);
  EXPECT_GT(suffixes, 500);
  EXPECT_GT(long_kept, 1000) << long_kept;
}

// The operands that successive calls of get_operand give for a source.
std::vector<std::string> operands(const std::string& source, int calls) {
  auto e = make_env(source);
  std::vector<std::string> out;
  std::string field = "stale";
  for (int i = 0; i < calls; ++i) {
    e->scan.get_operand(field);
    out.push_back(field);
  }
  return out;
}

using Fields = std::vector<std::string>;

TEST(Operand, FieldsOfALine) {
  // commas end fields; two in a row give an empty one; after the line end
  // every further field is empty
  EXPECT_EQ(operands("  a , b,,c ; d,e\nnext\n", 6), (Fields{"a", "b", "", "c", "", ""}));
  EXPECT_EQ(operands("a,b", 4), (Fields{"a", "b", "", ""}));
  EXPECT_EQ(operands("   \nx\n", 2), (Fields{"", ""}));
  EXPECT_EQ(operands("  ;x\n", 2), (Fields{"", ""}));
  EXPECT_EQ(operands(",x\n", 2), (Fields{"", "x"}));
  EXPECT_EQ(operands("\tx\t+\t1\t\n", 2), (Fields{"x+1", ""}));
  EXPECT_EQ(operands("a\r\n", 2), (Fields{"a", ""}));
  // commas and semicolons inside parentheses or strings stay
  EXPECT_EQ(operands("(a, b), 'x, y' , \"p;q\", ( ; )\n", 5),
            (Fields{"(a,b)", "'x, y'", "\"p;q\"", "(;)", ""}));
  // capitals are folded outside strings and inside parentheses
  EXPECT_EQ(operands("A + B , 'Cd', ('Cd'), \"X\"Y\n", 5),
            (Fields{"a+b", "'Cd'", "('cd')", "\"X\"y", ""}));
  // a string left open keeps its blanks up to the line end
  EXPECT_EQ(operands("'a b  \n", 2), (Fields{"'a b  ", ""}));
  // a quote inside parentheses opens no string for the reader, but one for
  // the removal of blanks, which keeps the blanks behind it
  EXPECT_EQ(operands("('a)  ;x\n", 2), (Fields{"('a)  ", ""}));
  EXPECT_EQ(operands("('a')  ;x\n", 2), (Fields{"('a')", ""}));
}

// Fields asked for after the line's end leave the reader where it was: the
// line ends there, and the next one is read from its start.
TEST(Operand, FieldsPastTheLineEndChangeNothing) {
  for (const char* source : {"a,b\n  next: x\n", "a ; c\n  next: x\n", "\n  next: x\n"}) {
    SCOPED_TRACE(source);
    auto e = make_env(source);
    std::string field;
    for (int i = 0; i < 5; ++i) e->scan.operand_text(field);
    EXPECT_TRUE(e->scan.operand_text(field).empty());
    EXPECT_EQ(e->rd.last_ch, LF);
    e->rd.read_eol();
    EXPECT_EQ(e->scan.read_head(), 1);
    EXPECT_EQ(e->scan.head(), "x");
    EXPECT_EQ(e->sym.find_lab("next"), 2);
  }
}

TEST(Operand, NulEndsTheFieldText) {
  // what follows the NUL up to the field's end takes no part, blanks included
  EXPECT_EQ(operands(std::string("x\0y, z\n", 7), 3), (Fields{"x", "z", ""}));
  EXPECT_EQ(operands(std::string("q\0a b, 1\n", 9), 3), (Fields{"q", "1", ""}));
  EXPECT_EQ(operands(std::string(" \0a, 1\n", 7), 2), (Fields{"", "1"}));
  EXPECT_EQ(operands(std::string("'ab\0c,d', 2\n", 12), 3), (Fields{"'ab", "2", ""}));
  EXPECT_EQ(operands(std::string("(1\0, 2), 3\n", 11), 3), (Fields{"(1", "3", ""}));

  // Whole assemblies: the NUL byte is echoed like any other in the listing.
  const std::string nul(1, '\0');
  const std::string first = "dc.b 1" + nul + " 2 3, 4\n";
  MemRun r = assemble(first + "dc.l 'a" + nul + "bc', 2\n");
  EXPECT_TRUE(r.result.ok()) << r.tail();
  EXPECT_EQ(hex_bytes(r.bin()), "01 04 00 00 00 61 00 00 00 02");
  EXPECT_NE(r.lst().find(first), std::string::npos);
}

TEST(Operand, BlankBetweenNamesStopsTheRun) {
  MemRun r = assemble("dc.w 1\ndc.w a b\n");
  EXPECT_EQ(r.result.site, 68);
  EXPECT_EQ(r.result.line, 2);
  EXPECT_EQ(r.tail(), "\n Pass 1\n" + message_line(68, "Ungueltiges Leerzeichen", 2));
}

TEST(Operand, AnyLengthInPass1) {
  // a field far beyond the 160 bytes of a pass-2 line is read whole
  std::string sum = "1";
  std::string spaced = "1";
  for (int i = 0; i < 3000; ++i) {
    sum += "+1";
    spaced += " +  1";
  }
  auto e = make_env(sum + ", " + spaced + " ,x\n");
  std::string field;
  e->scan.get_operand(field);
  EXPECT_EQ(field, sum);
  Operand d;
  e->scan.dec_operand(field, d);
  EXPECT_EQ(d.kind, 2);
  EXPECT_EQ(d.value, 3001);
  e->scan.get_operand(field);
  EXPECT_EQ(field, sum);
  e->scan.get_operand(field);
  EXPECT_EQ(field, "x");

  // The whole assembler: an error at the end of a long operand is found in
  // pass 1; a long line that passes pass 1 meets the line limit of pass 2.
  MemRun bad = assemble("\ndc.l " + std::string(sum, 0, 401) + "=2\n");
  EXPECT_EQ(bad.result.site, 61);
  EXPECT_EQ(bad.result.line, 2);
  EXPECT_EQ(bad.bin(), "<missing>");
  MemRun blank = assemble("dc.l " + std::string(spaced, 0, 401) + " 1\n");
  EXPECT_EQ(blank.result.site, 68);
  EXPECT_EQ(blank.bin(), "<missing>");
  MemRun good = assemble("dc.l " + std::string(sum, 0, 401) + "\n");
  EXPECT_EQ(good.result.site, 79);
  EXPECT_EQ(good.result.line, 1);
  EXPECT_EQ(good.bin(), "");
}

TEST(Operand, DecOperand) {
  const struct {
    const char* text;
    int pass2;
    int kind;
    int32_t value;  // 1234 on entry
    int site;       // 0: no stop
  } cases[] = {
      // empty: kind 1, the value stays as it was, no range check
      {"", 0, 1, 1234, 0},
      {"", 1, 1, 1234, 0},
      {"5", 0, 2, 5, 0},
      // pass 1: an unresolved symbol gives 0, and nothing is range checked
      {"undef", 0, 2, 0, 0},
      {"undef+1)", 0, 2, 0, 0},
      {"-1", 0, 2, -1, 0},
      {"$8000", 0, 2, 0x8000, 0},
      {"'abcd'", 0, 2, 1633837924, 0},
      // pass 2: 0 to 0x7fff, taken unsigned
      {"0", 1, 2, 0, 0},
      {"$7fff", 1, 2, 0x7fff, 0},
      {"known", 1, 2, 100, 0},
      {"$100000000", 1, 2, 0, 0},
      {"$8000", 1, 2, 0, 69},
      {"-1", 1, 2, 0, 69},
      {"$ffff8000", 1, 2, 0, 69},
      {"$80000000", 1, 2, 0, 69},
      {"undef", 1, 2, 0, 57},
      {"1+undef", 1, 2, 0, 57},
      // syntax errors belong to the evaluator, in either pass
      {"1+", 0, 2, 0, 59},
      {"1+", 1, 2, 0, 59},
  };
  auto e = make_env();
  e->sym.ins_lab("known", 100, 2);
  for (const auto& c : cases) {
    e->ctx.pass2 = e->ctx.writing = c.pass2;
    e->con.out.clear();
    Operand d;
    d.kind = Operand::Kind{};  // neither kind: dec_operand must set one
    d.value = 1234;
    int site = stop_site([&] { e->scan.dec_operand(c.text, d); });
    EXPECT_EQ(site, c.site) << c.text;
    EXPECT_EQ(d.kind, c.kind) << c.text;
    if (site == 0) {
      EXPECT_EQ(d.value, c.value) << c.text;
    } else if (site == 57) {
      EXPECT_EQ(e->con.out, message_line(57, "Label nicht gefunden", 1)) << c.text;
    } else if (site == 69) {
      EXPECT_EQ(e->con.out, message_line(69, "Kein Wert", 1)) << c.text;
    }
  }
}

// Whether a field is a number as the evaluator reads one: decimal digits,
// or "$" and hexadecimal digits, or "%" and binary digits.
bool is_number(const std::string& s) {
  if (s.empty()) return false;
  const char* digits = s[0] == '$' ? "0123456789abcdef" : s[0] == '%' ? "01" : "0123456789";
  const std::size_t from = s[0] == '$' || s[0] == '%' ? 1 : 0;
  return s.find_first_not_of(digits, from) == std::string::npos;
}

// An instruction operand in the scanner's buffer that is one name is looked
// up by late_value itself, and in pass 1 neither a name nor a number is
// evaluated, since pass 1 does not use their values and neither can stop
// the run. Every operand gets the answer of Expr::get_w_late in both passes
// (the same value, unresolved or not, and the same stop), but for a number
// in pass 1, which may be taken as unresolved, as a name is there.
TEST(Operand, LateValuesAsTheEvaluatorGivesThem) {
  std::vector<std::string> texts = {
      "a",      "known",  "unres", "never", "_l",  ".d",     "@",    "@@",   "#x",
      "a1",     "k2",     "1a",    "12",    "$ff", "%101",   "'ab'", "a+1",  "known+1",
      "known)", "(known", "a.b",   "a;b",   "!a",  "-known", "a==1", "a=",   "known?",
      "k\x80",  "",       "big",   "big+0", "_",   "@x1",    "k$",   "a#b#", "ok.",
      "0",      "9522",   "$",     "%",     "$FF", "$fg",    "%102", "%2",   "0x1",
      "$a$",    "1$",     "12.",   "9+",    "$-1", "%1%",    "007",  "1_",   "1(2)",
  };
  // names and numbers about the length of a chunk of 16 bytes, known and not
  for (std::size_t n = 13; n <= 19; ++n) {
    texts.push_back(std::string(n, 'n'));
    texts.push_back(std::string(n, 'u'));
    texts.push_back(std::string(n, '7'));
    texts.push_back("$" + std::string(n - 1, 'f'));
  }
  std::size_t own = 0;      // fields in the scanner's buffer
  std::size_t numbers = 0;  // numbers taken as unresolved in pass 1
  for (int pass2 = 0; pass2 < 2; ++pass2) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(text + " in pass " + std::to_string(pass2 + 1));
      auto e = make_env(text + "\n");
      for (std::size_t n = 13; n <= 19; ++n)
        e->sym.ins_lab(std::string(n, 'n'), static_cast<int32_t>(n), 2);
      e->sym.ins_lab("known", 300, 2);
      e->sym.ins_lab("k2", 5, 3);
      e->sym.ins_lab("a", 7, 2);
      e->sym.ins_lab("_l", 9, 1);
      e->sym.ins_lab(".d", 11, 2);
      e->sym.ins_lab("@x1", 13, 4);
      e->sym.ins_lab("unres", 0, -2);
      e->sym.ins_lab("big", 0x12345, 2);
      e->sym.ins_lab("#x", 15, 2);
      e->sym.ins_lab("a#b#", 17, 3);
      e->sym.ins_lab("_", 19, 1);
      e->ctx.pass2 = e->ctx.writing = pass2;
      std::string field;
      const std::string_view got = e->scan.operand_text(field);
      own += got.data() != field.data();
      const std::string copy(got);
      int32_t want_value = 1234, value = 1234;
      int want = -1, answer = -1;
      const int want_site = stop_site([&] { want = e->ex.get_w_late(copy.c_str(), want_value); });
      const std::string want_out = e->con.out;
      e->con.out.clear();
      const int site = stop_site([&] { answer = e->scan.late_value(got, value); });
      EXPECT_EQ(site, want_site);
      EXPECT_EQ(e->con.out, want_out);
      if (site != 0) continue;
      if (pass2 == 0 && is_number(copy) && answer == 0) {
        EXPECT_NE(want, 0);  // the evaluator's value, which pass 1 does not use
        ++numbers;
        want = 0;
        want_value = 1234;
      }
      EXPECT_EQ(answer != 0, want != 0);
      EXPECT_EQ(value, want_value);
    }
  }
  EXPECT_EQ(own, 2 * texts.size());
  EXPECT_GE(numbers, 15u);
}

TEST(Operand, InstructionOperandsThroughTheAssembler) {
  const struct {
    const char* source;
    int site;
    int line;
  } cases[] = {
      {"add a , b,c ; forward\na = 1\nb = 2\nc = $7fff\n", 0, 5},
      {"add 0,0,$7fff\n", 0, 2},
      {"add 1,2,$8000\n", 69, 1},
      {"\nadd -1,0,0\n", 69, 2},
      {"\nadd 1,never,3\n", 57, 2},
      {"add 1,x y,3\n", 68, 1},
  };
  for (const auto& c : cases) {
    MemRun r = assemble(c.source);
    EXPECT_EQ(r.result.site, c.site) << c.source;
    EXPECT_EQ(r.result.line, c.line) << c.source;
  }
}

}  // namespace
}  // namespace orvik::test
