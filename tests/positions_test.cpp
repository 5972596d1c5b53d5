// Where the parts of each line stand in the records, and the names of the
// definitions and references: each span holds the bytes it names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool.hpp"

namespace orvik::test {
namespace {

const char* kind_name(LineKind k) {
  switch (k) {
    case LineKind::Blank: return "blank";
    case LineKind::Label: return "label";
    case LineKind::Instruction: return "instruction";
    case LineKind::Directive: return "directive";
    case LineKind::Assignment: return "assignment";
    case LineKind::Conditional: return "conditional";
    case LineKind::LabelBlock: return "label_block";
    case LineKind::Unknown: return "unknown";
  }
  // Each enumerator returns inside the switch, so only a value outside the enumeration gets here.
  // With no default case, a compiler can warn when a new enumerator is not handled.
  return "?";
}

const char* part_name(PartKind k) {
  switch (k) {
    case PartKind::Label: return "L";
    case PartKind::Head: return "H";
    case PartKind::Operand: return "O";
    case PartKind::Comment: return "C";
    case PartKind::Number: return "N";
    case PartKind::String: return "S";
  }
  return "?";
}

// Splits at LF and drops it, but a CR before it stays in the line. An empty line gives an empty
// string, so line n of the source is at index n - 1; a final LF adds no further entry: "a\n\nb\n"
// gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& source) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < source.size()) {
    std::size_t end = source.find('\n', at);
    if (end == std::string::npos) end = source.size();
    lines.push_back(source.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Lines count from 1; begin and end are byte offsets from 0, with end exclusive. In "a: add a, A,
// a" the span {1, 7, 8} gives the first operand, "a". A begin past the end of the line makes
// substr throw.
std::string bytes_at(const std::vector<std::string>& lines, const Span& s) {
  if (s.line < 1 || static_cast<std::size_t>(s.line) > lines.size()) return "<off the source>";
  return lines[static_cast<std::size_t>(s.line - 1)].substr(
      static_cast<std::size_t>(s.begin), static_cast<std::size_t>(s.end - s.begin));
}

TEST(Positions, EachLineHasItsKindAndParts) {
  const std::string source =
      "; a program\n"
      "Start: b:: add 1, $7f, Start ; three\n"
      "\n"
      "Limit == 5\n"
      "@x = %101\n"
      "  dc.b 'a,b', \"c\", (1 + 2)\n"
      "  if 0\n"
      "  dc.w 'no' ; off\n"
      "  else\n"
      "  br b\r\n"
      "  endif\n"
      "  label_block\n"
      "_t: dc.w 1+\t_t\n";
  ToolInput in;
  in.source = source;
  in.records = true;
  const ToolResult r = assemble_in_memory(in);
  ASSERT_EQ(r.site, 0) << r.console;
  // An operand comes before the numbers and strings found in it, so (1 + 2) gives O, then N:1 and
  // N:2. Lines switched off by "if 0" still have their parts listed. The operand of "br b" must
  // stop before the CR, which lines_of keeps.
  const std::vector<std::string> want = {
      "blank C:; a program",
      "instruction L:Start L:b H:add O:1 N:1 O:$7f N:$7f O:Start C:; three",
      "blank",
      "assignment H:Limit O:5 N:5",
      "assignment H:@x O:%101 N:%101",
      "directive H:dc.b O:'a,b' S:'a,b' O:\"c\" S:\"c\" O:(1 + 2) N:1 N:2",
      "conditional H:if O:0 N:0",
      "directive H:dc.w O:'no' S:'no' C:; off",
      "conditional H:else",
      "instruction H:br O:b",
      "conditional H:endif",
      "label_block H:label_block",
      "directive L:_t H:dc.w O:1+\t_t N:1",
  };
  const std::vector<std::string> lines = lines_of(source);
  // Must stop the test on a mismatch, because the loop indexes the records by the positions in
  // want.
  ASSERT_EQ(r.records.lines.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const LineRecord& l = r.records.lines[i];
    std::string got = kind_name(l.kind);
    for (const LinePart& p : r.records.parts_of(l))
      got += std::string(" ") + part_name(p.kind) + ":" + bytes_at(lines, Records::span_of(l, p));
    EXPECT_EQ(got, want[i]) << "line " << i + 1;
  }

  // Every name where it stands, folded as the reader folds it.
  std::vector<std::string> defs, refs;
  for (const DefRecord& d : r.records.defs)
    defs.push_back(std::to_string(d.span.line) + ":" + bytes_at(lines, d.span));
  // Joins the bytes as written to the recorded name, so "2:Start=start" checks both the place and
  // the folding.
  for (const RefRecord& ref : r.records.refs)
    refs.push_back(std::to_string(ref.span.line) + ":" + bytes_at(lines, ref.span) + "=" +
                   ref.name);
  EXPECT_EQ(defs, (std::vector<std::string>{"2:Start", "2:b", "4:Limit", "5:@x", "13:_t"}));
  EXPECT_EQ(refs, (std::vector<std::string>{"2:Start=start", "10:b=b", "13:_t=_t"}));
}

// A name used twice on a line is found at each of its places, in order.
TEST(Positions, RepeatedNamesAreMatchedInTurn) {
  ToolInput in;
  in.source = "a: add a, A, a\n";
  in.records = true;
  const ToolResult r = assemble_in_memory(in);
  ASSERT_EQ(r.site, 0);
  ASSERT_EQ(r.records.refs.size(), 3u);
  // Offset 0 is the label, a definition and so not among the references. The capital A at offset
  // 10 counts as the same name.
  EXPECT_EQ(r.records.refs[0].span, (Span{1, 7, 8}));
  EXPECT_EQ(r.records.refs[1].span, (Span{1, 10, 11}));
  EXPECT_EQ(r.records.refs[2].span, (Span{1, 13, 14}));
}

}  // namespace
}  // namespace orvik::test
