// Warnings of a run that succeeds: a program longer than the memory image,
// words that no placeholder of the template fills, a template without any.
// They change neither the console nor a file.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support.hpp"
#include "tool.hpp"

namespace orvik::test {
namespace {

// Keeps the order of the warnings, since the cases below compare whole lists.
std::vector<std::string> texts(const ToolResult& r) {
  std::vector<std::string> v;
  for (const Warning& w : r.warnings) v.push_back(w.text);
  return v;
}

TEST(Warnings, WhatTheImageAndTheTemplateMiss) {
  const std::string example = read_file(std::string(ORVIK_SOURCE_DIR) + "/examples/mem.org");
  struct Case {
    const char* what;
    std::string source;
    std::optional<std::string> templ;
    std::vector<std::string> warnings;
    std::vector<WarningKind> kinds;
  };
  // After one word, even N fills up to N words, so N is the program's length. In the gaps case the
  // placeholders cover words 0-255 and 768-1023. The uncovered words up to 767 come as one range,
  // and the last range ends at 1099, the program's last word. In the last case the dc.b adds one
  // word to 40000.
  const Case cases[] = {
      {"300 words, the example template",
       "  dc.w 1\n  even 300\n",
       example,
       {"words 256-299 are in no placeholder of 'mem.org'"},
       {WarningKind::OutsidePlaceholders}},
      {"256 words, the example template", "  dc.w 1\n  even 256\n", example, {}, {}},
      {"no template", "  dc.w 1\n  even 300\n", std::nullopt, {}, {}},
      {"gaps merged",
       "  dc.w 1\n  even 1100\n",
       std::string("?0000 ?0301 ?9915"),
       {"words 256-767 are in no placeholder of 'mem.org'",
        "words 1024-1099 are in no placeholder of 'mem.org'"},
       {WarningKind::OutsidePlaceholders, WarningKind::OutsidePlaceholders}},
      {"no placeholder",
       "  dc.w 1\n",
       std::string("no digits here\n"),
       {"the template 'mem.org' has no placeholder"},
       {WarningKind::NoPlaceholder}},
      {"past the image",
       "  dc.w 1\n  even 40000\n  dc.b 1\n",
       std::nullopt,
       {"the program has 40001 words; the memory image keeps the first 32768"},
       {WarningKind::TooManyWords}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolInput in;
    in.source = c.source;
    in.templ = c.templ;
    const ToolResult r = assemble_in_memory(in);
    // Even a program too long for the image ends normally; the warning is the sole sign of it.
    ASSERT_EQ(r.site, 0);
    EXPECT_EQ(texts(r), c.warnings);
    std::vector<WarningKind> kinds;
    for (const Warning& w : r.warnings) kinds.push_back(w.kind);
    EXPECT_EQ(kinds, c.kinds);
    // Warnings are handed over in the result alone and must not appear in the console text.
    EXPECT_EQ(r.console.find("warning"), std::string::npos);
  }
}

TEST(Warnings, NoneAfterAStop) {
  ToolInput in;
  in.source = "  dc.w 1\n  even 40000\n  nope\n";
  const ToolResult r = assemble_in_memory(in);
  EXPECT_NE(r.site, 0);
  EXPECT_TRUE(r.warnings.empty());
}

}  // namespace
}  // namespace orvik::test
