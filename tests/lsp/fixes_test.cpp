// The answers that follow what the run did where the text stops early, where
// @ names are assigned, and where pass 2 stops: over stdio on the real server.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "client.hpp"
#include "e2e_support.hpp"

namespace orvik::test {
namespace {

const std::string kUri = "file:///work/prog.mac";

json symbols_of(Client& c) {
  return c.request("textDocument/documentSymbol", {{"textDocument", {{"uri", kUri}}}})["result"];
}

// A half-typed line stops pass 1; the labels below it are still offered,
// marked as coming from the last run that got further, until a run gets as
// far again.
TEST(LspFixes, CompletionKeepsTheNamesOfTheRunThatGotFurther) {
  TempDir dir;
  Client c(dir.path());
  c.start();
  const std::string whole =
      "start:  br later\n"     // 0
      "        dc.w 1\n"       // 1
      "later:  dc.w 2\n"       // 2
      "_in:    dc.w 3\n"       // 3
      "        label_block\n"  // 4
      "other:  dc.w 4\n";      // 5
  c.open(kUri, whole);
  ASSERT_TRUE(c.diagnostics(kUri));
  // name -> marked as from the earlier run
  auto offered = [&](int line, int character) {
    std::map<std::string, bool> out;
    json r = c.request("textDocument/completion", Client::at(kUri, line, character))["result"];
    for (const json& i : r)
      out[i["label"].get<std::string>()] =
          i.contains("labelDetails") &&
          i["labelDetails"]["description"] == "from the last run that reached further";
    return out;
  };
  using M = std::map<std::string, bool>;
  EXPECT_EQ(offered(1, 14), (M{{"@", false}, {"@@", false}, {"start", false}, {"later", false}}));

  std::string typed = whole;
  typed.replace(typed.find("dc.w 1"), 6, "br ");
  c.change(kUri, typed, 2);
  auto d = c.diagnostics(kUri);
  ASSERT_TRUE(d);
  ASSERT_EQ((*d)["diagnostics"].size(), 1u);  // the line stops pass 1
  // later is of block 0; other, of block 1, is not visible here; _in is a
  // local of later's scope.
  EXPECT_EQ(offered(1, 11), (M{{"@", false}, {"@@", false}, {"start", false}, {"later", true}}));
  EXPECT_EQ(offered(3, 13), (M{{"@", false}, {"@@", false}, {"start", false}, {"later", true}}));

  // Typing on: the earlier run is still the one that got further.
  typed.replace(typed.find("br \n"), 4, "br 1+\n");
  c.change(kUri, typed, 3);
  ASSERT_TRUE(c.diagnostics(kUri));
  EXPECT_EQ(offered(1, 13)["later"], true);
  // A stop in pass 2 knows every name itself.
  typed.replace(typed.find("br 1+\n"), 6, "br l\n");
  c.change(kUri, typed, 4);
  ASSERT_TRUE(c.diagnostics(kUri));
  EXPECT_EQ(offered(1, 12)["later"], false);

  // A run that gets as far again ends the marks.
  typed.replace(typed.find("br l\n"), 5, "br later\n");
  c.change(kUri, typed, 5);
  d = c.diagnostics(kUri);
  ASSERT_TRUE(d);
  EXPECT_TRUE((*d)["diagnostics"].empty());
  EXPECT_EQ(offered(1, 16), (M{{"@", false}, {"@@", false}, {"start", false}, {"later", false}}));
}

// An @ name stands in the outline at each of its assignments, in source
// order and in its label block, with the value assigned there; @ and @@
// never appear. Hover on an assignment tells that assignment's value.
TEST(LspFixes, AtNamesWhereAndAsTheyAreAssigned) {
  TempDir dir;
  Client c(dir.path());
  c.start();
  const std::string src =
      "@n = 1\n"               // 0
      "a:      dc.w @n\n"      // 1
      "@n = @n + 1\n"          // 2
      "b:      dc.w @n\n"      // 3
      "        label_block\n"  // 4
      "c:      dc.w @n\n"      // 5
      "@n = 7\n"               // 6
      "        dc.w @, @@\n"   // 7
      "@n = 9\n";              // 8: @n = 7 is now used nowhere
  c.open(kUri, src);
  ASSERT_TRUE(c.diagnostics(kUri));
  const json r = symbols_of(c);
  std::vector<std::string> got;
  for (const json& b : r)
    for (const json& s : b["children"])
      got.push_back(b["name"].get<std::string>() + " " + s["name"].get<std::string>() + " " +
                    std::to_string(s["selectionRange"]["start"]["line"].get<int>()) + " " +
                    s["detail"].get<std::string>());
  EXPECT_EQ(got, (std::vector<std::string>{"block 0 @n 0 = 1 ($0001)", "block 0 a 1 $0000",
                                           "block 0 @n 2 = 2 ($0002)", "block 0 b 3 $0001",
                                           "block 1 c 5 $0002", "block 1 @n 6 = 7 ($0007)",
                                           "block 1 @n 8 = 9 ($0009)"}));
  struct {
    int line, character;
    const char* text;
  } hovers[] = {
      {0, 1, "value $0001 = 1 assigned here"},
      {2, 1, "value $0002 = 2 assigned here"},
      {6, 1, "value $0007 = 7 assigned here"},
      {3, 14, "value $0002 = 2"},  // the use saw the second assignment
  };
  for (const auto& h : hovers) {
    SCOPED_TRACE(h.text);
    json v = c.request("textDocument/hover", Client::at(kUri, h.line, h.character))["result"];
    ASSERT_TRUE(v.is_object());
    EXPECT_NE(v["contents"]["value"].get<std::string>().find(h.text), std::string::npos)
        << v.dump();
  }
}

// After a stop in pass 2 every line above the stop still has its code, as
// the list file shows it.
TEST(LspFixes, CodeWordsAboveAStopInPassTwo) {
  TempDir dir;
  Client c(dir.path());
  c.start();
  const std::string src =
      "        add 1,2,3\n"            // 0
      "        dc.b 'Hello, World'\n"  // 1
      "        dc.w nowhere\n";        // 2
  c.open(kUri, src);
  auto d = c.diagnostics(kUri);
  ASSERT_TRUE(d);
  ASSERT_EQ((*d)["diagnostics"][0]["code"], 57);
  struct {
    int line;
    const char* text;  // none: no code shown
  } cases[] = {
      {0, "at $0000: `0001 0002 0003`"},
      {1, "at $0003: `48 65 6c 6c 6f 2c 20 57 6f 72 6c 64`"},
      {2, nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.line);
    json v = c.request("textDocument/hover", Client::at(kUri, k.line, 9))["result"];
    ASSERT_TRUE(v.is_object());
    const std::string text = v["contents"]["value"];
    if (k.text)
      EXPECT_NE(text.find(k.text), std::string::npos) << text;
    else
      EXPECT_EQ(text.find(" at $"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace orvik::test
