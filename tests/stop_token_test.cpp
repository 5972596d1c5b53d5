// The token at fault of every stop that has one, through the tool entry:
// its line, its bytes and where they stand, and the suggestion, if any.
#include <gtest/gtest.h>

#include <string>

#include "stop_token_cases.hpp"
#include "tool.hpp"

namespace orvik::test {
namespace {

TEST(StopToken, EverySiteWithATokenPointsAtIt) {
  for (const TokenCase& c : kTokens) {
    SCOPED_TRACE(std::to_string(c.site) + ": " + std::string(c.source).substr(0, 60));
    ToolInput in;
    in.source = c.source;
    for (bool records : {false, true}) {
      in.records = records;
      const ToolResult r = assemble_in_memory(in);
      ASSERT_EQ(r.site, c.site);
      EXPECT_EQ(r.token_span.line, c.line);
      EXPECT_EQ(r.line, c.line);
      EXPECT_EQ(r.token_span.begin, c.begin);
      const std::string token = c.token ? c.token : kLong.substr(160, kLong.size() - 161);
      EXPECT_EQ(r.token, token);
      EXPECT_EQ(r.token_span.end - r.token_span.begin, static_cast<int>(token.size()));
      EXPECT_EQ(r.suggestion, c.suggestion);
      EXPECT_FALSE(r.explanation.empty());
    }
  }
}

TEST(StopToken, AClashWithACommandLineDefinitionSaysSo) {
  ToolInput in;
  in.source = "  dc.w 0\nspeed: dc.w 1\n";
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
