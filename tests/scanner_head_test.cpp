// The statement head: labels with their kinds, blanks and TABs before colons
// and equals signs, assignment heads, the end of the source, sites 71 and 72,
// names of any length in pass 1; and the same forms in whole assemblies.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "charclass.hpp"
#include "expr.hpp"
#include "io.hpp"
#include "messages.hpp"
#include "reader.hpp"
#include "scanner.hpp"
#include "support.hpp"
#include "symbols.hpp"

namespace orvik::test {
namespace {

// A scanner over an in-memory source in pass 1, with the symbol table set up.
struct Head : Core {
  NoEcho sink;
  Reader rd{ctx, sink};
  Expr ex{ctx, sym};
  int if_wert = 0;
  Scanner sc{ctx, rd, sym, ex, if_wert};
  std::string stmt;

  explicit Head(const std::string& source) {
    open_source(source);
    rd.start_pass();
  }
  // get_opcode's result, or minus the site it stopped with.
  int next() {
    int result = 0;
    const int site = stop_site([&] { result = sc.get_opcode(stmt); });
    return site != 0 ? -site : result;
  }
  // The entries made by the source, as "name:kind" separated by blanks; each
  // must hold the value `at`.
  std::string labels(int32_t at) const {
    std::string out;
    for (int i = 2; i <= sym.lab_last; ++i) {
      if (!out.empty()) out += ' ';
      out += std::string(sym.name(i)) + ":" + std::to_string(sym.lab_guelt[i]);
      if (sym.lab_wert[i] != at) out += "(value " + std::to_string(sym.lab_wert[i]) + ")";
    }
    return out;
  }
};

constexpr int kEof = -1;

struct HeadCase {
  const char* what;
  std::string source;
  int result;          // 1, 0 at the end of the source, or minus the site
  const char* buffer;  // checked when the result is 0 or 1
  int last_ch;         // checked when the result is 0 or 1
  const char* labels;  // entries made, "name:kind", all at the value of @
  int if_wert = 0;
};

const HeadCase kHeads[] = {
    // Kinds.
    {"one colon", "loop: add x,y,z\n", 1, "add", ' ', "loop:2"},
    {"two colons", "loop:: add\n", 1, "add", LF, "loop:3"},
    {"a local with one colon", "_l: x\n", 1, "x", LF, "_l:1"},
    {"a local with two colons", "_l:: x\n", 1, "x", LF, "_l:1"},
    {"several labels", "a:b::_c:nop\n", 1, "nop", LF, "a:2 b:3 _c:1"},
    {"a dot name and an at-name", ".d: @x:: y\n", 1, "y", LF, ".d:2 @x:4"},
    {"every name character", "#x1_@: nop\n", 1, "nop", LF, "#x1_@:2"},
    // Blanks and TABs.
    {"blanks around the colons", "  a  :  b :  : c\n", 1, "c", LF, "a:2 b:3"},
    {"a blank, then the colon", "a :b\n", 1, "b", LF, "a:2"},
    {"two colons apart", "a: :b\n", 1, "b", LF, "a:3"},
    {"a TAB as the name's end", "a\t: x\n", 1, "x", LF, "a:2"},
    {"a TAB in the look-ahead before the colon", "a \t: x\n", 1, "a", ' ', ""},
    {"a TAB in the look-ahead before the equals sign", "a \t= 5\n", 1, "a", ' ', ""},
    {"a TAB between the colons", "a: \t: x\n", -71, "", 0, "a:2"},
    {"three colons", "a::: x\n", -71, "", 0, "a:3"},
    {"capitals", "LOOP: ADD\n", 1, "add", LF, "loop:2"},
    {"capitals of a local and a mnemonic", "_L: DC.W 1\n", 1, "dc.w", ' ', "_l:1"},
    // Commas.
    {"a comma after the name", "nop,x\n", 1, "nop", ',', ""},
    {"a line that begins with a comma", ",x\n", 1, "", ',', ""},
    {"a comma after a label", "a:,\n", 1, "", ',', "a:2"},
    // Empty statements and line ends.
    {"an empty line", "\n", 1, "", LF, ""},
    {"a comment line", "; a: b\n", 1, "", LF, ""},
    {"labels only, and a comment", "  a: ; c\n", 1, "", LF, "a:2"},
    {"CR LF after a label", "a:\r\n", 1, "", LF, "a:2"},
    {"CR LF after a name", "nop\r\n", 1, "nop", ' ', ""},
    {"a lone CR ends the line", "x\ry\n", 1, "x", LF, ""},
    // The end of the source.
    {"an empty source", "", 0, "", kEof, ""},
    {"only blanks", "   ", 0, "", kEof, ""},
    {"a last line with only a label", "a:", 0, "", kEof, "a:2"},
    {"a last line with labels and a comment", "a: b:: ;c", 0, "", kEof, "a:2 b:3"},
    {"a last line with a name", "nop", 1, "nop", kEof, ""},
    {"a last line with a name and a blank", "nop ", 1, "nop", ' ', ""},
    // Sites 71 and 72, and the stops of the definition.
    {"a digit at the start", "1abc\n", -71, "", 0, ""},
    {"a digit after a label", "a: 9\n", -71, "", 0, "a:2"},
    {"a quote at the start", "'x'\n", -71, "", 0, ""},
    {"an equals sign at the start", "=5\n", -71, "", 0, ""},
    {"a colon at the start", ":\n", -71, "", 0, ""},
    {"a parenthesis at the start", "(a)\n", -71, "", 0, ""},
    {"a name and an operator", "a+b\n", -72, "", 0, ""},
    {"a name and a minus", "a-1\n", -72, "", 0, ""},
    {"a name and a parenthesis", "a(1)\n", -72, "", 0, ""},
    {"a name and a quote", "a'x'\n", -72, "", 0, ""},
    {"a name and a NUL", std::string("a\0\n", 3), -72, "", 0, ""},
    {"a dot inside a label", "a.b: nop\n", -73, "", 0, ""},
    {"a label twice", "a: a:\n", -75, "", 0, "a:2"},
    // Assignment heads.
    {"one equals sign", "abc = 5\n", 1, "=bca", ' ', ""},
    {"two equals signs", "abc==5\n", 1, ":bca", '=', ""},
    {"two equals signs apart", "abc = = 5\n", 1, ":bca", '=', ""},
    {"blanks before the equals sign", "abc   =   =5\n", 1, ":bca", '=', ""},
    {"a TAB between the equals signs", "a =\t= 1\n", 1, "=a", '=', ""},
    {"a name of one character", "a=1\n", 1, "=a", '=', ""},
    {"a local", "_x == 1\n", 1, ":x_", '=', ""},
    {"the location counter", "@ = 10\n", 1, "=@", ' ', ""},
    {"a label before an assignment", "x: y = 1\n", 1, "=y", ' ', "x:2"},
    // Lines switched off by conditional assembly.
    {"no definitions while switched off", "a: b:: nop\n", 1, "nop", LF, "", -1},
    {"no definitions, an assignment head", "_l: x = 1\n", 1, "=x", ' ', "", -2},
    {"no double definition while switched off", "a: a: nop\n", 1, "nop", LF, "", -3},
};

TEST(StatementHead, Forms) {
  for (const HeadCase& c : kHeads) {
    Head h(c.source);
    h.if_wert = c.if_wert;
    h.sym.lab_wert[0] = 0x1234;
    const int r = h.next();
    EXPECT_EQ(r, c.result) << c.what;
    if (r >= 0 && c.result >= 0) {
      EXPECT_EQ(h.stmt, c.buffer) << c.what;
      EXPECT_EQ(h.rd.last_ch, c.last_ch) << c.what;
    }
    EXPECT_EQ(h.labels(0x1234), c.labels) << c.what;
  }
}

// The statements of several lines, each closed by read_eol as the driver does.
TEST(StatementHead, OneStatementPerLine) {
  Head h("a: b: dc.w 1\n\n c::\n_d: list\nlast");
  std::vector<std::string> heads;
  int r;
  while ((r = h.next()) == 1) {
    heads.push_back(h.stmt);
    h.rd.skip_line();
    h.rd.read_eol();
  }
  EXPECT_EQ(r, 0);
  EXPECT_EQ(heads, (std::vector<std::string>{"dc.w", "", "", "list", "last"}));
  EXPECT_EQ(h.labels(0), "a:2 b:2 c:3 _d:1");
  EXPECT_EQ(h.ctx.line_nr, 6);
}

// Pass 1 takes names of any length: nothing is cut off.
TEST(StatementHead, NamesOfAnyLengthInPassOne) {
  const std::string label(3000, 'q');
  const std::string name = "n" + std::string(4999, 'z');
  const std::string assigned = "v" + std::string(2000, 'w') + "x";
  Head h(label + ": " + name + "\n" + assigned + " == 1\n");
  ASSERT_EQ(h.next(), 1);
  EXPECT_EQ(h.stmt, name);
  EXPECT_EQ(h.sym.name(2), label);
  EXPECT_EQ(h.sym.find_lab(label), 2);
  h.rd.skip_line();
  h.rd.read_eol();
  ASSERT_EQ(h.next(), 1);
  EXPECT_EQ(h.stmt, ":" + assigned.substr(1) + "v");
}

TEST(Charclass, Names) {
  for (int c = 0; c < 256; ++c) {
    const bool start = (c >= 'a' && c <= 'z') || c == '.' || c == '_' || c == '@' || c == '#';
    EXPECT_EQ(buchst(c), start) << c;
    EXPECT_EQ(buchst(c - 256), start) << c;  // a byte passed sign-extended
    EXPECT_EQ(buchzahl(c), start || (c >= '0' && c <= '9')) << c;
  }
}

// ---------------------------------------------------------------------------
// The same forms in whole assemblies.

std::string normal_end(int line) {
  return "\n Pass 1\n Pass 2\n" + message_line(0, "Normales Ende", line);
}
const std::string kBlank15(15, ' ');

// A last line that holds only a label: the label is defined (the dump shows
// it), but the line is neither echoed nor counted.
TEST(StatementHeadRun, LastLineWithOnlyALabel) {
  MemRun r = assemble("a: dc.w 1\nb:");
  EXPECT_EQ(r.tail(), normal_end(2));
  EXPECT_EQ(r.lst(), "00000000: 00000000: 0001 " + kBlank15 + "a: dc.w 1\n" +
                         "\n\na.............. 00000000   b.............. 00000001");
  EXPECT_EQ(hex_bytes(r.bin()), "00 01");
}

// A label of 159 characters on a last line without a line end fills the
// 160 bytes of pass 2 exactly; one of 200 characters passes pass 1 and stops
// pass 2 on its line.
TEST(StatementHeadRun, LongLabels) {
  const std::string name(159, 'l');
  MemRun ok = assemble("dc.w 1\n" + name + ":");
  EXPECT_EQ(ok.tail(), normal_end(2));
  EXPECT_EQ(ok.lst(), "00000000: 00000000: 0001 " + kBlank15 + "dc.w 1\n\n\n" + name + " 00000001");

  MemRun stop = assemble("dc.w 1\n" + std::string(200, 'l') + ":\n");
  EXPECT_EQ(stop.tail(), "\n Pass 1\n Pass 2\n" + message_line(79, "Zu lange Eingabezeile", 2));
  EXPECT_EQ(stop.lst(), "00000000: 00000000: 0001 " + kBlank15 + "dc.w 1\n");
}

struct RunCase {
  const char* what;
  const char* source;
  std::string tail;  // the console after the prompt
  const char* bin;   // hex bytes, checked for normal ends
};

TEST(StatementHeadRun, Table) {
  const RunCase cases[] = {
      {"a mnemonic directly followed by a comma reads its operands", "dc.w,1,2\n", normal_end(2),
       "00 01 00 02"},
      {"no operands, a comma behind the name", "list,\n", normal_end(2), ""},
      {"no operands, a blank and a comma", "list ,\n",
       "\n Pass 1\n" + message_line(78, "Zu viele Operanden", 1), ""},
      {"a line that is only a comma", "dc.w 1\n,\n", normal_end(3), "00 01"},
      {"a line that begins with a comma, more behind it", "dc.w 1\n,x\n",
       "\n Pass 1\n" + message_line(78, "Zu viele Operanden", 2), ""},
      {"a digit at the start of a statement", " dc.w 1\n\n 5\n",
       "\n Pass 1\n" + message_line(71, "Ungueltiges Zeichen", 3), ""},
      {"a name followed by an operator", "x: dc.w 1\nx+1\n",
       "\n Pass 1\n" + message_line(72, "Ungueltiges Zeichen", 2), ""},
      {"a label on a switched-off line is defined in neither pass", "if 0\nx:\nendif\nx: dc.w x\n",
       normal_end(5), "00 00"},
      {"labels, blanks, TAB, capitals and assignments together",
       "Start: :\tdc.w start\nv = = 2\nw =\t5\n_L : DC.W _l,v,w\n", normal_end(5),
       "00 00 00 01 00 02 00 05"},
  };
  for (const RunCase& c : cases) {
    MemRun r = assemble(c.source);
    EXPECT_EQ(r.tail(), c.tail) << c.what;
    if (r.result.site == 0) {
      EXPECT_EQ(hex_bytes(r.bin()), c.bin) << c.what;
    }
  }
}

}  // namespace
}  // namespace orvik::test
