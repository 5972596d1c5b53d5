// The token at fault of every stop that has one, through the tool entry:
// its line, its bytes and where they stand, and the suggestion, if any.
#include <gtest/gtest.h>

#include <string>

#include "tool.hpp"

namespace orvik::test {
namespace {

// Feeds small assembler sources to assemble_in_memory and checks how the result describes the
// stop: its site, line, token, byte span, suggestion and explanation. One loop runs over a table
// of cases, and some of their sources are generated at start-up because they need thousands of
// labels or a very long line. The table keeps raw pointers into these generated strings, so they
// must be defined before it and stay unchanged. Separate tests cover a clash with a command-line
// definition, results without a token, and mixed line endings.
struct TokenCase {
  int site;
  const char* source;
  int line;
  int begin;  // 0-based byte offset in the line
  // nullptr stands for the tail of kLong, which the loop cuts out itself.
  const char* token;
  const char* suggestion;  // "" for none
};

// 11 bytes come before the x's, so the line has 181 bytes without its newline.
const std::string kLong = "  dc.w 1 ; " + std::string(170, 'x') + "\n";

// More labels than the table has entries, and labels whose names fill the
// store of names: the last label is the one that does not fit.
std::string labels(int count, std::size_t length) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    std::string name(length, 'x');
    const std::string n = std::to_string(i);
    name[0] = 'l';
    // The number overwrites the end of the name: for length 6, 4999 goes in at offset 2 and gives
    // "lx4999". The length must exceed the number of digits, or the leading 'l' is lost or the
    // offset wraps around.
    name.replace(length - n.size(), n.size(), n);
    s += name;
    s += ":\n";
  }
  return s;
}
const std::string kManyLabels = labels(5000, 6);
// Each name takes 151 bytes in the store, after 5 for the counters. Label 265 would begin at 5 +
// 265 * 151 = 40020, behind the mark at 40000, while label 264 still begins at 39869.
const std::string kLongLabels = labels(300, 150);
const std::string kLongLabel265 = kLongLabels.substr(265 * 152, 150);  // "name:\n" per line

// clang-format off
const TokenCase kTokens[] = {
    {5, "  _x\n", 1, 2, "_x", ""},
    {7, "  ADDD 1,2,3\n", 1, 2, "ADDD", "did you mean 'add'?"},
    {18, "\tlisst\n", 1, 1, "lisst", "did you mean 'list'?"},
    {25, " sxyzzy 1\n", 1, 1, "sxyzzy", ""},
    {33, "if 1\nif 1\nif 1\nif 1\nif 1\nif 1\nif 1\nif 1\nif 1\nif 1\nif 1\n  if 1\n", 12, 2, "if", ""},
    {34, "  if x\n  endif\nx = 1\n", 1, 5, "x", ""},
    {35, "x: else\n", 1, 3, "else", ""},
    {36, "  endif ; no if\n", 1, 2, "endif", ""},
    {37, "  add 1, 2\n", 1, 2, "add", ""},
    {40, "  br  $8000 ; too far\n", 1, 6, "$8000", ""},
    {46, "  dc.b 1, 'abc\n", 1, 10, "'abc", ""},
    {47, "  dc.b 255, 300\n", 1, 12, "300", ""},
    {48, "  dc.bw 'ab\n", 1, 8, "'ab", ""},
    {49, "  dc.bw -129\n", 1, 8, "-129", ""},
    {50, "  dc.w 1,2,  $12345  ; three\n", 1, 13, "$12345", ""},
    {51, "  even 0\n", 1, 7, "0", ""},
    {52, "  even 2, 256\n", 1, 10, "256", ""},
    {57, "start: dc.w 0\nloop: br lopp\n", 2, 9, "lopp", "did you mean 'loop'?"},
    {57, "start: dc.w 0\n  dc.w 1, Strat + 1\n", 2, 10, "Strat", "did you mean 'start'?"},
    {57, "a:\n_x: dc.w 0\nb:\n  br _y\n", 4, 5, "_y", ""},
    {57, "  br zzz\nzz1: dc.w 0\n", 1, 5, "zzz", "did you mean 'zz1'?"},
    {57, "  add 1, 2, nope\n", 1, 12, "nope", ""},
    {58, "  dc.w ((((((((((((((((((((((1))))))))))))))))))))))\n", 1, 7,
     "((((((((((((((((((((((1))))))))))))))))))))))", ""},
    {59, "  dc.w 1, 2+\n", 1, 10, "2+", ""},
    {59, "  if\n  endif\n", 1, 2, "if", ""},
    {60, "  dc.w 1+*2\n", 1, 9, "*", ""},
    {61, "  dc.w 1 = 2\n", 1, 9, "=", ""},
    {62, "  dc.w 1!2\n", 1, 8, "!", ""},
    {63, "  dc.w 1`2\n", 1, 8, "`", ""},
    {66, "  dc.w (1\n", 1, 7, "(1", ""},
    {67, "  dc.w 1, 'abcde' + 1\n", 1, 10, "'abcde'", ""},
    {68, "  dc.w ab cd\n", 1, 7, "ab cd", ""},
    {69, "  add 1, 2, $8000\n", 1, 12, "$8000", ""},
    {70, "  dc.w 7, 1/0\n", 1, 10, "1/0", ""},
    {71, "\xef\xbb\xbf  add 1,2,3\n", 1, 0, "\xef\xbb\xbf", "save the file without a byte order mark"},
    {71, "x:\n  1abc\n", 2, 2, "1", ""},
    {72, "abc(1)\n", 1, 3, "(", ""},
    {73, "a.b: dc.w 0\n", 1, 0, "a.b", ""},
    {74, "@x = y\ny = 1\n", 1, 0, "@x", ""},
    {75, "a:\nb: a: dc.w 0\n", 2, 3, "a", ""},
    {76, kLongLabels.c_str(), 266, 0, kLongLabel265.c_str(), ""},
    {77, kManyLabels.c_str(), 5000, 0, "lx4999", ""},
    {78, "  odd x\n", 1, 6, "x", ""},
    {78, "  add 1,2,3, 4\n", 1, 13, "4", ""},
    {79, kLong.c_str(), 1, 160, nullptr, ""},
};
// clang-format on

TEST(StopToken, EverySiteWithATokenPointsAtIt) {
  for (const TokenCase& c : kTokens) {
    // Cut to 60 bytes, since the generated sources run to tens of thousands.
    SCOPED_TRACE(std::to_string(c.site) + ": " + std::string(c.source).substr(0, 60));
    ToolInput in;
    in.source = c.source;
    // The token must come out the same with records on or off.
    for (bool records : {false, true}) {
      in.records = records;
      const ToolResult r = assemble_in_memory(in);
      // A wrong site ends the whole test here, as the checks below would mean nothing for another
      // stop.
      ASSERT_EQ(r.site, c.site);
      EXPECT_EQ(r.token_span.line, c.line);
      EXPECT_EQ(r.line, c.line);
      EXPECT_EQ(r.token_span.begin, c.begin);
      // For kLong this takes bytes 160 to 180, 21 x's; subtracting 161 rather than 160 leaves out
      // the newline.
      const std::string token = c.token ? c.token : kLong.substr(160, kLong.size() - 161);
      EXPECT_EQ(r.token, token);
      // The end is exclusive, so the span's width equals the token's length in bytes.
      EXPECT_EQ(r.token_span.end - r.token_span.begin, static_cast<int>(token.size()));
      EXPECT_EQ(r.suggestion, c.suggestion);
      EXPECT_FALSE(r.explanation.empty());
    }
  }
}

TEST(StopToken, AClashWithACommandLineDefinitionSaysSo) {
  ToolInput in;
  in.source = "  dc.w 0\nspeed: dc.w 1\n";
  // Only "speed" clashes; "slow" is there as a definition that must not matter.
  in.definitions = {{"slow", 1}, {"speed", 3}};
  const ToolResult r = assemble_in_memory(in);
  ASSERT_EQ(r.site, 75);
  EXPECT_EQ(r.token_span, (Span{2, 0, 5}));
  EXPECT_EQ(r.suggestion, "the first definition comes from -D");
}

TEST(StopToken, SitesWithoutATokenHaveNone) {
  for (const char* source : {"  if 1\n  dc.w 1\n", ""}) {
    ToolInput in;
    in.source = source;
    const ToolResult r = assemble_in_memory(in);
    EXPECT_TRUE(r.token_span.empty()) << source;
    EXPECT_TRUE(r.token.empty()) << source;
    // Site 0 is the normal end, which has nothing to explain.
    if (r.site == 0) {
      EXPECT_TRUE(r.explanation.empty());
    }
  }
}

// Lines as the reader counts them: a CR without an LF ends one, a CR before
// an LF is a blank of its line.
TEST(StopToken, ColumnsFollowTheLinesTheReaderCounts) {
  ToolInput in;
  in.source = "a:\r\n\tb:\rc: dc.w 1,\t nope\r\n";
  const ToolResult r = assemble_in_memory(in);
  ASSERT_EQ(r.site, 57);
  EXPECT_EQ(r.token_span, (Span{3, 12, 16}));
  EXPECT_EQ(r.token, "nope");
}

}  // namespace
}  // namespace orvik::test
