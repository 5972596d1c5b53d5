// The character reader: conversions, quoting, line capture and line ends.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "reader.hpp"
#include "support.hpp"

namespace orvik::test {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// Collects the lines that read_eol hands over in pass 2.
class Echoes final : public LineSink {
 public:
  std::vector<std::string> lines;
  void echo(const unsigned char* line, int length) override {
    lines.emplace_back(reinterpret_cast<const char*>(line), static_cast<std::size_t>(length));
  }
};

// A reader over `source`, opened as the driver opens it for a pass.
struct Rig : Core {
  Echoes echoes;
  Reader rd{ctx, echoes};

  explicit Rig(std::string_view source, int pass2 = 1, int instring = 0) {
    ctx.pass2 = ctx.writing = pass2;
    open_source(std::string(source));
    rd.instring = instring;
    rd.start_pass();
  }
  void read(int n) {
    for (int i = 0; i < n; ++i) rd.read_char();
  }
};

// Reads the whole source through read_char and shows what the scanners see:
// each character as itself, '|' for a comma ending an operand, '$' for a
// line end (closed with read_eol) and '#' for the end of the file.
std::string scan(Rig& r) {
  std::string seen;
  bool line_has_text = false;
  for (int guard = 0; guard < 10000; ++guard) {
    int c = r.rd.read_char();
    if (c != LF) {
      seen += static_cast<char>(c);
      line_has_text = true;
    } else if (r.rd.last_ch == -1) {
      seen += '#';
      if (line_has_text) r.rd.read_eol();
      return seen;
    } else if (r.rd.last_ch == LF) {
      seen += '$';
      r.rd.read_eol();
      line_has_text = false;
    } else {
      EXPECT_EQ(r.rd.last_ch, ',');  // LF for a comma; the comma stays current
      seen += '|';
    }
  }
  ADD_FAILURE() << "the end of the file was never reported";
  return seen;
}

struct ScanCase {
  std::string_view source;
  int instring_before;
  std::string_view seen;
  std::vector<std::string> echoes;
  int instring_after;
};

TEST(Reader, ConvertsAndQuotesAsTheScannersNeed) {
  const ScanCase cases[] = {
      // TAB and CR: the capture shows the line as written, TABs as blanks.
      {"a\tb\n", 0, "a b$#", {"a b\n"}, 0},
      {"a\r\nb\n", 0, "a $b$#", {"a \n", "b\n"}, 0},
      {"a\rb\r", 0, "a$b$#", {"a\n", "b\n"}, 0},
      {"\r\r\n", 0, "$ $#", {"\n", " \n"}, 0},
      {"a\r", 0, "a$#", {"a\n"}, 0},
      // The last line without a line end, and an empty file.
      {"a\nb", 0, "a$b#", {"a\n", "b"}, 0},
      {"", 0, "#", {}, 0},
      // Comments are skipped but captured, capitals and all.
      {"a ;C, 'x(\nb\n", 0, "a $b$#", {"a ;C, 'x(\n", "b\n"}, 0},
      {"a;X", 0, "a#", {"a;X"}, 0},
      {";x\r\n", 0, "$#", {";x \n"}, 0},
      {";x\ry\n", 0, "$y$#", {";x\n", "y\n"}, 0},
      // Folding touches A to Z only; every other byte passes unchanged.
      {"AZ@[`{az\n", 0, "az@[`{az$#", {"AZ@[`{az\n"}, 0},
      {"\x00\x01\x7f\x80\xc4\xff\n"sv,
       0,
       "\x00\x01\x7f\x80\xc4\xff$#"sv,
       {"\x00\x01\x7f\x80\xc4\xff\n"s},
       0},
      // Strings keep their case, semicolons and commas; the other quote is
      // an ordinary character inside.
      {"'A;B,C' D,E\n", 0, "'A;B,C' d|e$#", {"'A;B,C' D,E\n"}, 0},
      {"\"A'B;\" C\n", 0, "\"A'B;\" c$#", {"\"A'B;\" C\n"}, 0},
      {"'A\"B,' C\n", 0, "'A\"B,' c$#", {"'A\"B,' C\n"}, 0},
      // Parentheses fold (a quoted character too) and keep ; and , inside.
      {"(A,B;'C') D,E\n", 0, "(a,b;'c') d|e$#", {"(A,B;'C') D,E\n"}, 0},
      // They do not nest: the first ')' ends them, so the comma ends the operand.
      {"((A),B)\n", 0, "((a)|b)$#", {"((A),B)\n"}, 0},
      {")A\n", 0, ")a$#", {")A\n"}, 0},
      // Strings and parentheses stay open across line ends.
      {"'Ab\nC;d,E'F\n", 0, "'Ab$C;d,E'f$#", {"'Ab\n", "C;d,E'F\n"}, 0},
      {"(A\nB,c)D,e\n", 0, "(a$b,c)d|e$#", {"(A\n", "B,c)D,e\n"}, 0},
      {"'Ab\n", 0, "'Ab$#", {"'Ab\n"}, '\''},
      {"x(\n", 0, "x($#", {"x(\n"}, ')'},
      // A mode left open before (an earlier line, or pass 1) goes on.
      {"A;b,c'D;e\n", '\'', "A;b,c'd$#", {"A;b,c'D;e\n"}, 0},
      {"A\"b'C\n", '"', "A\"b'C$#", {"A\"b'C\n"}, '\''},
      {"A,b;c)D,e\n", ')', "a,b;c)d|e$#", {"A,b;c)D,e\n"}, 0},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.source)));
    Rig r(c.source, 1, c.instring_before);
    EXPECT_EQ(scan(r), c.seen);
    EXPECT_EQ(r.echoes.lines, c.echoes);
    EXPECT_EQ(r.rd.instring, c.instring_after);
    EXPECT_EQ(r.rd.l_line_lang, 0);
  }
}

// Once a line has ended nothing more is read from it until read_eol; the end
// of the file stays until the next pass.
TEST(Reader, LineEndAndFileEndAreSticky) {
  Rig r("ab\nc");
  r.read(2);
  EXPECT_EQ(r.rd.read_char(), LF);
  EXPECT_EQ(r.rd.last_ch, LF);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.rd.read_char(), LF);
    EXPECT_EQ(r.rd.get_char(), LF);
  }
  EXPECT_EQ(r.rd.next_ch, 'c');
  r.rd.read_eol();
  EXPECT_EQ(r.rd.last_ch, 0);
  EXPECT_EQ(r.rd.read_char(), 'c');
  EXPECT_EQ(r.rd.next_ch, -1);
  EXPECT_EQ(r.rd.read_char(), LF);
  EXPECT_EQ(r.rd.last_ch, -1);
  EXPECT_EQ(r.rd.get_char(), LF);
  r.rd.read_eol();
  EXPECT_EQ(r.rd.last_ch, -1);
  EXPECT_EQ(r.rd.read_char(), LF);
  EXPECT_EQ(r.ctx.line_nr, 3);
  EXPECT_EQ(r.echoes.lines, (std::vector<std::string>{"ab\n", "c"}));
  // The driver's reset before pass 2 starts the file again.
  r.ctx.mac = r.fs.open_read("t.mac");
  r.rd.start_pass();
  EXPECT_EQ(r.rd.last_ch, 0);
  EXPECT_EQ(r.rd.read_char(), 'a');
}

// next_ch is the raw byte behind last_ch, before any conversion.
TEST(Reader, LookAheadIsTheRawByte) {
  Rig r("a\tB\r\n");
  EXPECT_EQ(r.rd.next_ch, 'a');
  r.read(1);
  EXPECT_EQ(r.rd.next_ch, '\t');
  r.read(1);
  EXPECT_EQ(r.rd.last_ch, ' ');
  EXPECT_EQ(r.rd.next_ch, 'B');
  EXPECT_EQ(r.rd.read_char(), 'b');
  EXPECT_EQ(r.rd.last_ch, 'B');  // folding is read_char's, not get_char's
  EXPECT_EQ(r.rd.next_ch, '\r');
  EXPECT_EQ(r.rd.read_char(), ' ');
  EXPECT_EQ(r.rd.next_ch, '\n');
}

struct EolCase {
  std::string_view source;
  int reads;  // read_char calls before read_eol
  int site;   // 0: accepted
  int last_ch_after;
  std::string_view echo;  // the line handed to the list file when accepted
};

TEST(ReadEol, AcceptsOnlyBlanksAndAComment) {
  const EolCase cases[] = {
      {"x\n", 1, 0, 0, "x\n"},
      {"x  \t;c, d\n", 1, 0, 0, "x   ;c, d\n"},
      {"x \r\n", 1, 0, 0, "x  \n"},
      {"x,\n", 2, 0, 0, "x,\n"},           // the last operand ended with a comma
      {"x, \t;c\n", 2, 0, 0, "x,  ;c\n"},  // blanks and a comment behind it
      {"x", 1, 0, -1, "x"},
      {"x  ", 1, 0, -1, "x  "},
      {"x ;c", 1, 0, -1, "x ;c"},
      {"", 0, 0, -1, ""},
      {"\n", 0, 0, 0, "\n"},
      {"x y\n", 1, 78, 'y', ""},
      {"x ,\n", 1, 78, ',', ""},
      {"x,,\n", 2, 78, ',', ""},
      {"x, y\n", 2, 78, 'y', ""},
      {"x 'a'\n", 1, 78, '\'', ""},
      {"x\x00\n"sv, 1, 78, 0, ""},
  };
  for (const EolCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.source)));
    Rig r(c.source);
    r.read(c.reads);
    EXPECT_EQ(stop_site([&] { r.rd.read_eol(); }), c.site);
    EXPECT_EQ(r.rd.last_ch, c.last_ch_after);
    if (c.site == 0) {
      EXPECT_EQ(r.ctx.line_nr, 2);
      EXPECT_EQ(r.echoes.lines, std::vector<std::string>{std::string(c.echo)});
      EXPECT_EQ(r.rd.l_line_lang, 0);
    } else {
      EXPECT_EQ(r.ctx.line_nr, 1);          // the offending line is not counted
      EXPECT_TRUE(r.echoes.lines.empty());  // nor echoed
    }
  }
}

struct SkipCase {
  std::string_view source;
  int reads;
  int last_ch_after;
  int instring_after;
};

// skip_line reads to the end of the line by the usual rules and leaves the
// line open for read_eol.
TEST(SkipLine, DiscardsTheRestOfTheLine) {
  const SkipCase cases[] = {
      {"a, b,, c\nz\n", 1, LF, 0},
      {"a ;c, 'd\nz\n", 1, LF, 0},
      {"a 'b;c, d\nz\n", 1, LF, '\''},
      {"a (b;c, d\nz\n", 1, LF, ')'},
      {"a, b", 1, -1, 0},
      {"a\nz\n", 2, LF, 0},  // already at the line end: nothing is read
      {"", 1, -1, 0},
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.source)));
    Rig r(c.source);
    r.read(c.reads);
    int next = r.rd.next_ch;
    bool ended = r.rd.last_ch == LF || r.rd.last_ch == -1;
    r.rd.skip_line();
    EXPECT_EQ(r.rd.last_ch, c.last_ch_after);
    EXPECT_EQ(r.rd.instring, c.instring_after);
    EXPECT_EQ(r.ctx.line_nr, 1);
    EXPECT_TRUE(r.echoes.lines.empty());
    if (ended) {
      EXPECT_EQ(r.rd.next_ch, next);
    }
    r.rd.read_eol();
    EXPECT_EQ(r.ctx.line_nr, 2);
    if (c.last_ch_after == LF) {
      EXPECT_EQ(r.rd.read_char(), 'z');
    }
  }
}

// Pass 1 captures nothing, knows no line length and still counts lines.
TEST(Reader, PassOneCapturesNothing) {
  Rig r(";" + std::string(100000, 'x') + "\n" + std::string(5000, 'y') + "\n", 0);
  r.rd.read_char();
  EXPECT_EQ(r.rd.last_ch, LF);
  r.rd.read_eol();
  int n = 0;
  while (r.rd.read_char() == 'y') ++n;
  EXPECT_EQ(n, 5000);
  r.rd.read_eol();
  EXPECT_EQ(r.ctx.line_nr, 3);
  EXPECT_EQ(r.rd.l_line_lang, 0);
  EXPECT_TRUE(r.echoes.lines.empty());
}

// The pass-2 limit in whole runs: 160 captured bytes, the line end and a CR
// turned blank included, are accepted; the 161st stops with site 79 in
// pass 2, on that line, which is not echoed. Pass 1 accepts any length.
TEST(LineLength, PassTwoStopsAtTheHundredSixtyFirstByte) {
  const std::string E(40, ' ');
  const std::string x157(157, 'x'), x158(158, 'x'), x159(159, 'x'), x160(160, 'x');
  const struct {
    std::string line;  // the second line of the source, the last one
    int end_line;      // 0: stopped with site 79 in line 2
    std::string echo;  // how the line is listed when accepted
  } cases[] = {
      {";" + x158 + "\n", 3, ";" + x158 + "\n"},
      {";" + x159 + "\n", 0, ""},
      {";" + x157 + "\r\n", 3, ";" + x157 + " \n"},
      {";" + x158 + "\r\n", 0, ""},
      {";" + x158 + "\r", 3, ";" + x158 + "\n"},
      {";" + x159 + "\r", 0, ""},
      {std::string(159, '\t') + "\n", 3, std::string(159, ' ') + "\n"},
      {std::string(160, '\t') + "\n", 0, ""},
      {"list" + std::string(156, ' '), 3, "list" + std::string(156, ' ')},  // no line end
      {"list" + std::string(157, ' '), 0, ""},
      {";" + x159, 2, ""},  // a comment as last line: no statement, not listed
      {";" + x160, 0, ""},
      // Pass 1 takes lines of any length; pass 2 stops them.
      {";" + std::string(100000, 'x') + "\n", 0, ""},
      {std::string(5000, 'x') + ":\n", 0, ""},
      {std::string(5000, 'x') + " = 1\n", 0, ""},
      {"a = " + std::string(5000, '1') + "\n", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.line.substr(0, 12)) + ", length " +
                 std::to_string(c.line.size()));
    MemRun r = assemble("\n" + c.line);
    if (c.end_line != 0) {
      EXPECT_EQ(r.tail(), "\n Pass 1\n Pass 2\n" + message_line(0, "Normales Ende", c.end_line));
      EXPECT_EQ(r.lst(), E + "\n" + (c.echo.empty() ? "" : E + c.echo) + "\n");
    } else {
      EXPECT_EQ(r.tail(), "\n Pass 1\n Pass 2\n" + message_line(79, "Zu lange Eingabezeile", 2));
      EXPECT_EQ(r.lst(), E + "\n");
      EXPECT_EQ(r.bin(), "");
    }
  }
}

// A label of 159 characters fills a last line without a line end exactly:
// it is defined, but the line holds no statement and is neither echoed nor
// counted.
TEST(LineLength, LongestLabelOnALastLineWithoutLineEnd) {
  const std::string name(159, 'q');
  MemRun r = assemble(name + ":");
  EXPECT_EQ(r.tail(), "\n Pass 1\n Pass 2\n" + message_line(0, "Normales Ende", 1));
  EXPECT_EQ(r.lst(), "\n\n" + name + " 00000000");
}

// Pass 1 reads a name of any length in full and judges it.
TEST(LineLength, PassOneJudgesAnOverlongName) {
  MemRun r = assemble(std::string(5000, 'x') + "\n");
  EXPECT_EQ(r.tail(), "\n Pass 1\n" + message_line(30, "Unbekannter Opcode", 1));
}

// A string left open at the end of pass 1 is still open when pass 2 begins:
// the semicolon on line 1, a comment in pass 1, is text in pass 2.
TEST(Quoting, OpenStringLivesIntoPassTwo) {
  MemRun r = assemble(" list ;,\n if 0\n x 'open\n endif\n");
  EXPECT_EQ(r.tail(), "\n Pass 1\n Pass 2\n" + message_line(78, "Zu viele Operanden", 1));
  EXPECT_EQ(r.lst(), "");
}

// What read_eol finds after a statement, in whole runs.
TEST(ReadEol, StatementEndsInWholeRuns) {
  const struct {
    const char* source;
    const char* tail;
  } cases[] = {
      {"list,\n", "\n Pass 1\n Pass 2\n\n\n0 : Normales Ende in Zeile 2\n"},
      {"list, \t; c\n", "\n Pass 1\n Pass 2\n\n\n0 : Normales Ende in Zeile 2\n"},
      {"list x\n", "\n Pass 1\n\n\n78 : Zu viele Operanden in Zeile 1\n"},
      {"\n\nlist ,\n", "\n Pass 1\n\n\n78 : Zu viele Operanden in Zeile 3\n"},
      {"list,,\n", "\n Pass 1\n\n\n78 : Zu viele Operanden in Zeile 1\n"},
      {",\n", "\n Pass 1\n Pass 2\n\n\n0 : Normales Ende in Zeile 2\n"},
      {",,\n", "\n Pass 1\n\n\n78 : Zu viele Operanden in Zeile 1\n"},
  };
  for (const auto& c : cases) {
    MemRun r = assemble(c.source);
    EXPECT_EQ(r.tail(), c.tail) << testing::PrintToString(c.source);
  }
}

}  // namespace
}  // namespace orvik::test
