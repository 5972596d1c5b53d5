// The server's answers beyond navigation: inlay hints, highlight, rename,
// semantic tokens, folding, formatting and code actions, over stdio on the
// real server; renamed and formatted texts are assembled by the real
// assembler and compared with what the text assembled to before.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "analysis.hpp"
#include "client.hpp"
#include "e2e_support.hpp"
#include "tool.hpp"

namespace orvik::test {
namespace {

// The one document of the Session helper and the tests here. It is opened under this address and
// its text is sent in the messages, so the tests never write it to this path.
const std::string kUri = "file:///work/prog.mac";
// Offers the server byte positions, so that a column in an answer is an index into the line's
// std::string. The helper that applies the edits adds columns to byte offsets and would go wrong
// with UTF-16 columns on a line with non-ASCII text.
const json kUtf8 = {{"general", {{"positionEncodings", {"utf-8"}}}}};

// Read in binary, so that CR LF line ends reach the server and the assembler as they stand in the
// file. A file that can't be opened gives an empty text, not an error.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Splits at LF alone; a CR stays at the end of its line. The loop runs one step past the last
// character to close the last line, so "a\nb\n" gives "a", "b" and "", and an empty text gives one
// empty line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t b = 0;
  for (std::size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == '\n') {
      out.push_back(text.substr(b, i - b));
      b = i + 1;
    }
  return out;
}

// The text with the edits applied (positions in bytes; lines end at LF,
// CR LF or CR).
std::string edited(const std::string& text, const json& edits) {
  // Offsets at which the lines begin. In a CR LF pair the CR is passed over and the LF makes the
  // entry, so the pair ends one line, not two.
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
      starts.push_back(i + 1);
  // Turns a line and column into a byte offset. A position on a line past the last one counts from
  // the end of the text, which lets an edit reach to or append at the end.
  auto offset = [&](const json& p) {
    const std::size_t l = p["line"].get<std::size_t>();
    return (l < starts.size() ? starts[l] : text.size()) + p["character"].get<std::size_t>();
  };
  std::vector<std::tuple<std::size_t, std::size_t, std::string>> at;
  for (const json& e : edits)
    at.emplace_back(offset(e["range"]["start"]), offset(e["range"]["end"]), e["newText"]);
  // Applied from the back to the front: a replacement moves just the text behind it, so the
  // offsets still to be used, all taken from the unedited text, stay right. The edits must not
  // overlap.
  std::sort(at.begin(), at.end(),
            [](const auto& a, const auto& b) { return std::get<0>(a) > std::get<0>(b); });
  std::string out = text;
  for (const auto& [b, e, t] : at) out.replace(b, e - b, t);
  return out;
}

// The source files the answers are checked on: the fixtures and the example.
std::vector<std::filesystem::path> fixture_sources() {
  // Sorted at the end because a directory iterator promises no order; the tests then run through
  // the sources in the same order each time.
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(ORVIK_FIXTURES))
    if (e.path().extension() == ".mac") out.push_back(e.path());
  out.push_back(std::filesystem::path(ORVIK_SOURCE_DIR) / "examples" / "blink.mac");
  std::sort(out.begin(), out.end());
  return out;
}

// A running server with one open document. The directory is declared before the client since the
// client is built from its path, and members are made in the order of declaration and destroyed in
// reverse.
struct Session {
  TempDir dir;
  Client c{dir.path()};
  int version = 0;
  explicit Session(const json& options = {{"debounce", 0}}) { c.start(options, kUtf8); }
  // Makes the text the document's content, by an open the first time and by a change after that,
  // with versions 1, 2, 3 and so on. It returns the diagnostics array once it has come; if none
  // comes it throws, which ends the test as failed.
  json set(const std::string& text) {
    if (version++ == 0)
      c.open(kUri, text, version);
    else
      c.change(kUri, text, version);
    auto d = c.diagnostics(kUri);
    if (!d) throw std::runtime_error("no diagnostics");
    return (*d)["diagnostics"];
  }
  // Returns the whole response, so that a caller can look at "error" as well as "result". The
  // params are taken by value because the document's address is added to them.
  json ask(const std::string& method, json params = json::object()) {
    params["textDocument"] = {{"uri", kUri}};
    return c.request(method, params);
  }
  // For requests about a cursor position, counted from 0. Just the result comes back: a response
  // without one yields null here, so tests of refusals go through ask instead.
  json at(const std::string& method, int line, int character, json more = json::object()) {
    more["position"] = {{"line", line}, {"character", character}};
    return ask(method, more)["result"];
  }
};

json lines_range(int first, int last) {
  return {{"start", {{"line", first}, {"character", 0}}},
          {"end", {{"line", last}, {"character", 0}}}};
}

// Each line's hint: the address where its code begins and its code, whose
// digits are the bytes the BIN file holds for it; lines without code get
// none. Checked on every fixture against the real assembler's BIN file.
TEST(LspFeatures, InlayHintsShowEachLinesAddressAndCode) {
  // Three parts: a small text with its hints written out, the setting that leaves just the
  // addresses, and then the fixtures, where the expected digits are built from the BIN file.
  Session s;
  const std::string src =
      "start:  add 1,2,3\n"            // 0
      "        dc.b 'Hello, World'\n"  // 1
      "        ; a comment\n"          // 2
      "x = 5\n"                        // 3
      "        dc.l 1\n"               // 4
      "        nolist\n"               // 5
      "        dc.w 7\n"               // 6
      "        list\n"                 // 7
      "        even 8, -1\n";          // 8
  s.set(src);
  // Asks for a range and gives the labels by line number, so a line without a hint is simply
  // missing from the map and the comparison notices hints that are too many as well as too few.
  auto hints = [&](int first, int last) {
    std::map<int, std::string> out;
    const json r = s.ask("textDocument/inlayHint", {{"range", lines_range(first, last)}})["result"];
    for (const json& h : r) out[h["position"]["line"].get<int>()] = h["label"];
    return out;
  };
  using M = std::map<int, std::string>;
  EXPECT_EQ(hints(0, 100), (M{{0, "$0000: 0001 0002 0003"},
                              {1, "$0003: 48 65 6c 6c 6f 2c ..."},
                              {4, "$0009: 00000001"},
                              {6, "$000b: 0007"},  // the listing is off: from the BIN file
                              {8, "$000c: ffff ffff ffff ffff"}}));
  // The same addresses as in the full answer: the range picks the hints to send and has no effect
  // on how they are counted.
  EXPECT_EQ(hints(4, 6), (M{{4, "$0009: 00000001"}, {6, "$000b: 0007"}}));
  json one = s.ask("textDocument/inlayHint", {{"range", lines_range(0, 0)}})["result"][0];
  // "start:  add 1,2,3" is 17 characters long, so column 17 is just behind the last one.
  EXPECT_EQ(one["position"], (json{{"line", 0}, {"character", 17}}));  // the line's end

  // Addresses only, as the client sets it at the start or later.
  s.c.notify("workspace/didChangeConfiguration",
             {{"settings", {{"orvik", {{"inlayHints", "addresses"}}}}}});
  // The text is not sent again: the changed setting must take effect on the document that is
  // already open.
  EXPECT_EQ(hints(0, 1), (M{{0, "$0000"}, {1, "$0003"}}));
  {
    // A second server that gets the setting in its start options, in a block of its own so that it
    // ends before the fixtures are run.
    Session t({{"debounce", 0}, {"inlayHints", "addresses"}});
    t.set(src);
    EXPECT_EQ(t.ask("textDocument/inlayHint", {{"range", lines_range(4, 4)}})["result"][0]["label"],
              "$0009");
  }

  // Every fixture: a hint's digits are the line's bytes in the BIN file.
  Session f;
  // Counts the hints that were compared. Fixtures the assembler refuses are skipped, so without
  // the check at the end the loop could pass having compared nothing.
  int checked = 0;
  for (const auto& path : fixture_sources()) {
    SCOPED_TRACE(path.string());
    const std::string text = read_text(path);
    // A fresh directory for each fixture, so that the BIN file read below can't be one left by the
    // fixture before.
    TempDir run;
    run.write("prog.mac", text);
    if (run_program(ORVIK_BINARY, run.path(), {"--no-template", "prog.mac"}, "").status != 0)
      continue;
    const std::string bin = run.read("prog.bin");
    // The same text once more in memory, this time with records: they tell for a line its address,
    // the offset of its bytes in the BIN file and their number, which the files alone don't show.
    ToolInput in;
    in.source = text;
    in.records = true;
    const ToolResult r = assemble_in_memory(in);
    f.set(text);
    // An end line of 1 << 20, about a million, lies beyond the end of the fixtures, so the hints
    // of the whole text come back.
    const json all =
        f.ask("textDocument/inlayHint", {{"range", lines_range(0, 1 << 20)}})["result"];
    for (const json& h : all) {
      const int line = h["position"]["line"];
      // Records are indexed by the line number from 0, as the hints are. The at() throws when a
      // hint stands on a line for which there is no record.
      const LineRecord& rec = r.records.lines.at(static_cast<std::size_t>(line));
      std::string label = h["label"];
      char address[16];
      // The prefix is built as text and its own length is cut off below, so an address of more
      // than four digits would be handled too.
      std::snprintf(address, sizeof address, "$%04x: ", static_cast<unsigned>(rec.address));
      ASSERT_EQ(label.rfind(address, 0), 0u) << label;
      std::string digits;
      // Keeps the hex digits and drops blanks and dots, since the grouping depends on the
      // statement: "0001 0002" and "48 65" both become a plain row of digits.
      for (char ch : label.substr(std::strlen(address)))
        if (std::isxdigit(static_cast<unsigned char>(ch))) digits += ch;
      std::string want;
      // The expected digits come from the BIN file itself; the record just says where to look. The
      // cast to unsigned char keeps a byte such as $ff from being printed as ffffffff.
      for (uint64_t i = 0; i < rec.bytes; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(bin[rec.offset + i]));
        want += b;
      }
      // The hint may be cut short, so its digits need to be a beginning of the line's bytes. The
      // next check ties the two together: fewer digits than bytes call for "...", and a complete
      // hint must not have it.
      EXPECT_EQ(want.rfind(digits, 0), 0u) << "line " << line << ": " << label;
      EXPECT_EQ(digits.size() < want.size(), label.find("...") != std::string::npos) << label;
      ++checked;
    }
  }
  EXPECT_GT(checked, 50);
}

// The highlight and rename tests name places in this text by line and column, so an inserted line
// or a moved word means going over both tables. The names repeat on purpose: _loop stands under
// one and under two, and one is defined before and after the label_block.
const std::string kScopes =
    "one:    br _loop\n"      // 0
    "_loop:  br _loop\n"      // 1
    "two:    br _loop\n"      // 2
    "_loop:  br one\n"        // 3
    "g::     dc.w g, cnt\n"   // 4
    "cnt = 3\n"               // 5
    "@n = 1\n"                // 6
    "        dc.w @n, @\n"    // 7
    "@n = @n + 1\n"           // 8
    "        label_block\n"   // 9
    "one:    dc.w g, one\n";  // 10

// Each call puts the cursor on a definition or a use, and either must bring the same full set for
// its entry.
TEST(LspFeatures, HighlightMarksTheDefinitionsAndUsesOfOneEntry) {
  Session s;
  s.set(kScopes);
  // Writes a highlight as "line:column" with w for kind 3, which is Write in the protocol, and r
  // for the others.
  auto marks = [&](int line, int character) {
    std::vector<std::string> out;
    for (const json& h : s.at("textDocument/documentHighlight", line, character))
      out.push_back(std::to_string(h["range"]["start"]["line"].get<int>()) + ":" +
                    std::to_string(h["range"]["start"]["character"].get<int>()) +
                    (h["kind"] == 3 ? "w" : "r"));
    // Sorted as strings, not as numbers, and the expected lists are written in that order:
    // "10:13r" comes before "4:0w".
    std::sort(out.begin(), out.end());
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(marks(2, 12), (V{"2:11r", "3:0w"}));                  // two's _loop
  EXPECT_EQ(marks(1, 0), (V{"0:11r", "1:0w", "1:11r"}));          // one's _loop
  EXPECT_EQ(marks(0, 1), (V{"0:0w", "3:11r"}));                   // one of block 0
  EXPECT_EQ(marks(10, 17), (V{"10:0w", "10:16r"}));               // one of block 1
  EXPECT_EQ(marks(7, 13), (V{"6:0w", "7:13r", "8:0w", "8:5r"}));  // every assignment of @n
  EXPECT_EQ(marks(4, 13), (V{"10:13r", "4:0w", "4:13r"}));        // the global g
  EXPECT_TRUE(marks(0, 9).empty());                               // the instruction
}

// The list file of the renamed text equals the old one but for the name:
// the same counters and code on every line, the same symbol table with the
// one name changed.
void expect_same_but_renamed(const std::string& before, const std::string& after,
                             const std::string& from, const std::string& to) {
  // Runs the assembler in a directory of its own and returns the list and BIN files. The status is
  // tested with EXPECT, since ASSERT can't be used in a function that returns a value.
  auto assemble = [](const std::string& text) {
    TempDir run;
    run.write("prog.mac", text);
    const ProcResult p = run_program(ORVIK_BINARY, run.path(), {"--no-template", "prog.mac"}, "");
    EXPECT_EQ(p.status, 0) << p.err;
    return std::pair{run.read("prog.lst"), run.read("prog.bin")};
  };
  const auto [old_list, old_bin] = assemble(before);
  const auto [new_list, new_bin] = assemble(after);
  EXPECT_EQ(old_bin, new_bin);
  const auto a = split_lines(old_list), b = split_lines(new_list);
  // The loop below reads both lists by one index, so the lengths must agree first. A failed ASSERT
  // leaves this function but not the test that called it.
  ASSERT_EQ(a.size(), b.size());
  // The symbol table at the end (after two empty lines), as a sequence of
  // entries: the same but for the renamed one.
  static const std::regex entry(R"(([^ .][^ ]*?)\.* ([0-9a-f]{8}))");
  // Entries are gathered over all lines of the table and not compared line by line. The pattern
  // takes the name without the dots that pad it, so a new name of another length, which changes
  // the padding, does not count as a difference.
  std::vector<std::pair<std::string, std::string>> old_table, new_table;
  bool in_table = false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(a[i]);
    // The old list decides for both where the table begins, which works because they have the same
    // number of lines.
    if (a[i].empty() && i + 1 < a.size() && a[i + 1].empty()) in_table = true;
    if (!in_table) {
      // The first 40 columns hold the counters and code; behind them comes the source text, which
      // is allowed to differ by the name.
      EXPECT_EQ(a[i].substr(0, 40), b[i].substr(0, 40));
      continue;
    }
    for (std::sregex_iterator it(a[i].begin(), a[i].end(), entry), end; it != end; ++it)
      old_table.emplace_back((*it)[1], (*it)[2]);
    for (std::sregex_iterator it(b[i].begin(), b[i].end(), entry), end; it != end; ++it)
      new_table.emplace_back((*it)[1], (*it)[2]);
  }
  ASSERT_EQ(old_table.size(), new_table.size());
  // Entries are compared by their place in the table, so the renamed one must stay where the old
  // one stood and keep its value.
  for (std::size_t i = 0; i < old_table.size(); ++i) {
    EXPECT_EQ(old_table[i].second, new_table[i].second);
    if (old_table[i].first != new_table[i].first) {
      EXPECT_EQ(old_table[i].first, from);
      EXPECT_EQ(new_table[i].first, to);
    }
  }
}

// An accepted rename is judged twice: by the lines it edits, and by assembling the text before and
// after. Every case starts from kScopes, as the edits are applied to a copy and not sent to the
// server.
TEST(LspFeatures, RenameIsExactToTheScopesAndRefusesClashes) {
  Session s;
  s.set(kScopes);
  struct {
    int line, character;
    const char* name;
    const char* refusal;  // a part of the refusal; none: it is made
    std::set<int> lines;  // the lines it edits
  } cases[] = {
      {1, 0, "_spin", nullptr, {0, 1}},  // one's _loop, not two's
      {0, 1, "first", nullptr, {0, 3}},  // one of block 0, not of block 1
      {5, 0, "count", nullptr, {4, 5}},
      {7, 13, "@m", nullptr, {6, 7, 8}},
      {4, 0, "Big", nullptr, {4, 10}},
      {1, 0, "spin", "a local name begins with '_'", {}},
      {5, 0, "_c", "a name that begins with '_' is a local name", {}},
      {6, 0, "m", "begins with '@'", {}},
      {5, 0, "9x", "a name begins with a letter", {}},
      {5, 0, "a-b", "'-' cannot stand in a name", {}},
      {0, 1, "two", "'two' is already defined in the same scope (line 3)", {}},
      {3, 0, "_spin", nullptr, {2, 3}},  // two's _loop
      // one (block 0) renamed g: the global g's use on line 5 would find it
      {0, 1, "g", "at line 5 the use of 'g' (line 5) would find the renamed 'one' instead", {}},
      // g renamed one: on its own line block 0's one would be found
      {4, 0, "one", "at line 5 'one' would find the 'one' (line 1) instead", {}},
      {7, 17, "x", "'@' is a location counter", {}},
      {0, 9, "x", "no symbol here", {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.line) + ":" + std::to_string(k.character) + " " + k.name);
    json r =
        s.ask("textDocument/rename",
              {{"position", {{"line", k.line}, {"character", k.character}}}, {"newName", k.name}});
    // A refusal must come as an error of the request. The code -32803 is the protocol's
    // RequestFailed: the request was well formed but could not be carried out.
    if (k.refusal) {
      ASSERT_TRUE(r.contains("error")) << r.dump();
      EXPECT_EQ(r["error"]["code"], -32803);
      EXPECT_NE(r["error"]["message"].get<std::string>().find(k.refusal), std::string::npos)
          << r["error"]["message"];
      continue;
    }
    ASSERT_TRUE(r.contains("result")) << r.dump();
    const json& edits = r["result"]["changes"][kUri];
    // A set, so several edits on a line count once: renaming one's _loop makes edits at 0:11, 1:0
    // and 1:11, which gives {0, 1}.
    std::set<int> lines;
    for (const json& e : edits) lines.insert(e["range"]["start"]["line"].get<int>());
    EXPECT_EQ(lines, k.lines);
    // The old name is taken from the server's own answer to prepareRename, which also checks that
    // a place that can be renamed is offered for it.
    const json prep = s.at("textDocument/prepareRename", k.line, k.character);
    std::string old_name = prep["placeholder"];
    // Both names are put into lower case before they are compared with the symbol table of the
    // list file: "Big" is looked for there as "big".
    for (char& ch : old_name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string new_name = k.name;
    for (char& ch : new_name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    expect_same_but_renamed(kScopes, edited(kScopes, edits), old_name, new_name);
  }
  EXPECT_TRUE(s.at("textDocument/prepareRename", 0, 9).is_null());
  // Where the run stops, not every use is known.
  s.set("one:    br one\n        xyz\n");
  json r = s.ask("textDocument/rename",
                 {{"position", {{"line", 0}, {"character", 0}}}, {"newName", "two"}});
  EXPECT_NE(r["error"]["message"].get<std::string>().find("the program stops at line 2"),
            std::string::npos)
      << r.dump();
}

// The tokens decoded: "line:column:length type modifiers".
std::vector<std::string> decode(const json& data, const json& legend) {
  // The protocol sends five numbers for a token: line step, column step, length, type and a bit
  // set of modifiers. Types and modifiers are looked up in the legend the server gave at the
  // start, so the tests don't depend on their numbering.
  std::vector<std::string> out;
  int line = 0, col = 0;
  for (std::size_t i = 0; i + 5 <= data.size(); i += 5) {
    const int dl = data[i], dc = data[i + 1];
    line += dl;
    col = dl ? dc : col + dc;
    std::ostringstream t;
    t << line << ':' << col << ':' << data[i + 2].get<int>() << ' '
      << legend["tokenTypes"][data[i + 3].get<std::size_t>()].get<std::string>();
    const int mods = data[i + 4];
    // Bit b stands for the entry b of the legend. The names are therefore written in the legend's
    // order, and the expected strings must keep to it.
    for (std::size_t b = 0; b < legend["tokenModifiers"].size(); ++b)
      if (mods & (1 << b)) t << ' ' << legend["tokenModifiers"][b].get<std::string>();
    out.push_back(t.str());
  }
  return out;
}

// Uses a Client directly and not a Session, because the legend is in the response to start, which
// Session throws away.
TEST(LspFeatures, SemanticTokensFollowTheRun) {
  TempDir dir;
  Client c(dir.path());
  const json legend = c.start({{"debounce", 0}},
                              kUtf8)["result"]["capabilities"]["semanticTokensProvider"]["legend"];
  const std::string src =
      "size = 5\n"                       // 0
      "start:: add size, _l, $20 ; c\n"  // 1
      "        if 0\n"                   // 2
      "        dc.w 7\n"                 // 3
      "        endif\n"                  // 4
      "_l:     dc.b 'ab', @n, @\n"       // 5
      "@n = 2\n";                        // 6
  c.open(kUri, src);
  ASSERT_TRUE(c.diagnostics(kUri));
  const json r =
      c.request("textDocument/semanticTokens/full", {{"textDocument", {{"uri", kUri}}}})["result"];
  EXPECT_EQ(decode(r["data"], legend), (std::vector<std::string>{
                                           "0:0:4 variable declaration readonly block",
                                           "0:7:1 number",
                                           "1:0:5 function declaration global",
                                           "1:8:3 keyword",
                                           "1:12:4 variable readonly block",
                                           "1:18:2 function local",
                                           "1:22:3 number",
                                           "1:26:3 comment",
                                           "2:8:2 keyword",
                                           "2:11:1 number",
                                           "3:0:14 comment inactive",
                                           "4:8:5 keyword",  // the endif itself is in force
                                           "5:0:2 function declaration local",
                                           "5:8:4 keyword",
                                           "5:13:4 string",
                                           "5:19:2 variable redefinable",
                                           "5:23:1 variable defaultLibrary",
                                           "6:0:2 variable declaration redefinable",
                                           "6:5:1 number",
                                       }));
}

// A half-typed line stops pass 1: the lines below it keep the tokens of the
// last run that got further while they stand as they stood.
TEST(LspFeatures, SemanticTokensBelowAnEarlyStop) {
  TempDir dir;
  Client c(dir.path());
  const json legend = c.start({{"debounce", 0}},
                              kUtf8)["result"]["capabilities"]["semanticTokensProvider"]["legend"];
  // A decoded token begins with its line number, and stoi stops reading at the ':' behind it, so
  // it yields just the line.
  auto tokens_from = [&](int line) {
    const json r = c.request("textDocument/semanticTokens/full",
                             {{"textDocument", {{"uri", kUri}}}})["result"];
    std::vector<std::string> out;
    for (const std::string& t : decode(r["data"], legend))
      if (std::stoi(t) >= line) out.push_back(t);
    return out;
  };
  const std::string whole = "start:  br later\n        dc.w 1\nlater:  dc.w start, 2 ; c\n";
  c.open(kUri, whole);
  ASSERT_TRUE(c.diagnostics(kUri));
  // The tokens of the complete run, kept to compare with those after the stop. They are taken from
  // the last line, which the first change leaves as it is.
  const std::vector<std::string> before = tokens_from(2);
  ASSERT_EQ(before.size(), 5u);  // later, dc.w, start, 2 and the comment
  c.change(kUri, "start:  br later\n        br \nlater:  dc.w start, 2 ; c\n", 2);
  auto d = c.diagnostics(kUri);
  ASSERT_TRUE(d);
  ASSERT_EQ((*d)["diagnostics"].size(), 1u);
  EXPECT_EQ(tokens_from(2), before);
  // A line that changed has only what this run found on it: nothing.
  c.change(kUri, "start:  br later\n        br \nlater:  dc.w start, 3 ; c\n", 3);
  ASSERT_TRUE(c.diagnostics(kUri));
  // Here the 2 on the last line became a 3. The old tokens no longer fit that text for certain, so
  // none of them may be shown, not even those in front of the change.
  EXPECT_TRUE(tokens_from(2).empty());
}

TEST(LspFeatures, FoldingRangesOfConditionsBlocksAndComments) {
  Session s;
  const std::string src =
      "; one\n"                // 0
      "; two\n"                // 1
      "; three\n"              // 2
      "        if 1\n"         // 3
      "        if 0\n"         // 4
      "        dc.w 1\n"       // 5
      "        else\n"         // 6
      "        dc.w 2\n"       // 7
      "        endif\n"        // 8
      "        endif\n"        // 9
      "        label_block\n"  // 10
      "a:      dc.w 1\n"       // 11
      "; alone\n"              // 12
      "        label_block\n"  // 13
      "b:      dc.w 2\n"       // 14
      "\n";                    // 15
  // Writes a fold as "first-last kind". Conditions carry no kind, which leaves the blank at the
  // end of strings such as "3-8 ".
  auto folds = [&] {
    std::set<std::string> got;
    const json r = s.ask("textDocument/foldingRange")["result"];
    for (const json& f : r)
      got.insert(std::to_string(f["startLine"].get<int>()) + "-" +
                 std::to_string(f["endLine"].get<int>()) + " " + f.value("kind", ""));
    return got;
  };
  const std::set<std::string> want{"0-2 comment", "3-8 ",         "4-5 ",
                                   "6-7 ",        "10-12 region", "13-14 region"};
  s.set(src);
  EXPECT_EQ(folds(), want);
  // A line typed into the second block stops pass 1 there; the lines below
  // it fold as before.
  std::string typed = src;
  // The 14 is the length of the statement being replaced. The new text has no line break, so the
  // line numbers stay and the same folds can be expected.
  typed.replace(typed.find("a:      dc.w 1"), 14, "a:      xyz 1");
  // Exactly one diagnostic shows that the text really stopped, without which the comparison after
  // it would prove little.
  ASSERT_EQ(s.set(typed).size(), 1u);
  EXPECT_EQ(folds(), want);
}

// The formatted text assembles to the same BIN file, memory image and code
// columns of the list file, and formatting it again changes nothing.
void expect_formatting_keeps_the_code(const std::string& before, const std::string& after) {
  // Assembles in memory, without a process or a directory, which keeps the run over the whole
  // corpus short.
  auto run = [](const std::string& text) {
    ToolInput in;
    in.source = text;
    return assemble_in_memory(in);
  };
  const ToolResult a = run(before), b = run(after);
  // Inputs that do not assemble are compared as well: both runs must report the same site and
  // line.
  EXPECT_EQ(a.site, b.site);
  EXPECT_EQ(a.line, b.line);
  ASSERT_EQ(a.files.size(), b.files.size());
  for (std::size_t i = 0; i < a.files.size(); ++i) {
    SCOPED_TRACE(a.files[i].name);
    ASSERT_EQ(a.files[i].name, b.files[i].name);
    // The list file repeats the source text, which formatting moves, so it is compared by its
    // first 40 columns. All other files must agree byte for byte.
    if (a.files[i].name.ends_with(".lst")) {
      const auto x = split_lines(a.files[i].bytes), y = split_lines(b.files[i].bytes);
      ASSERT_EQ(x.size(), y.size());
      for (std::size_t k = 0; k < x.size(); ++k) EXPECT_EQ(x[k].substr(0, 40), y[k].substr(0, 40));
    } else {
      EXPECT_EQ(a.files[i].bytes, b.files[i].bytes);
    }
  }
}

// First single lines with their exact layout, then whole sources, for which the code must stay the
// same and a second formatting must find nothing to do.
TEST(LspFeatures, FormattingLaysOutTheColumnsAndKeepsTheCode) {
  Session s;
  // Labels begin at column 0, statements at 8, operands at 16 and comments at 40. A part that
  // already runs past its column is followed by one blank, as after a_rather_long_label. Blanks
  // between operands, the case of letters and the inside of quotes are left alone; ": :" and "= ="
  // are drawn together.
  struct {
    const char* line;
    const char* formatted;
  } cases[] = {
      {"start: add a,b,c ; go", "start:  add     a,b,c                   ; go"},
      {"\tadd\ta, b,c", "        add     a, b,c"},
      {"x: y:: br x", "x: y::  br      x"},
      {"start: : br start", "start:: br      start"},
      {"a_rather_long_label: dc.w 1", "a_rather_long_label: dc.w 1"},
      {"slow == 1 ; short", "slow    ==      1                       ; short"},
      {"x= = 2", "x       ==      2"},
      {"  @n = @n + 1", "@n      =       @n + 1"},
      {"lab:", "lab:"},
      {"lab: ;c", "lab:                                    ;c"},
      {"  dc.b 'a  ;  b' ; c", "        dc.b    'a  ;  b'               ; c"},
      {"   DC.W   $FF,  %10", "        DC.W    $FF,  %10"},
      {"  ; comment only", "  ; comment only"},
      {"", ""},
      {"        dc.b 'open", "        dc.b 'open"},  // a quote left open
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.line);
    const std::string text = std::string("a = 1\nb = 2\nc = 3\n@n = 0\n") + k.line + "\n";
    s.set(text);
    json options = {{"tabSize", 8}, {"insertSpaces", true}};
    json params = json::object();
    params["options"] = options;
    const std::string out = edited(text, s.ask("textDocument/formatting", params)["result"]);
    EXPECT_EQ(split_lines(out).at(4), k.formatted);
  }
  // The fixtures over stdio, the whole fuzz corpus in the server's own
  // analysis (its bytes need not be UTF-8).
  int moved = 0;  // fixtures the formatting changed
  for (const auto& path : fixture_sources()) {
    SCOPED_TRACE(path.string());
    const std::string text = read_text(path);
    s.set(text);
    const std::string out = edited(text, s.ask("textDocument/formatting")["result"]);
    // Notes that the formatting did something, so that a formatter that returns no edits at all
    // fails at the count after the loop.
    if (out != text) ++moved;
    expect_formatting_keeps_the_code(text, out);
    s.set(out);
    // An empty array and not null: the formatted text has been sent as the new document, and there
    // must be no edit left for it.
    EXPECT_EQ(s.ask("textDocument/formatting")["result"], json::array());
  }
  EXPECT_GT(moved, 3);
  int corpus = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(ORVIK_SOURCE_DIR) /
                                                           "fuzz" / "corpus")) {
    SCOPED_TRACE(e.path().string());
    const std::string text = read_text(e.path());
    // Calls the analysis itself, since a text has to be valid UTF-8 to travel in a JSON message.
    // The encoding is still Utf8, so the columns are bytes, as the helper that applies the edits
    // needs them.
    const lsp::Analysis before(text);
    const std::string out = edited(text, before.formatting(lsp::Encoding::Utf8));
    expect_formatting_keeps_the_code(text, out);
    const lsp::Analysis after(out);
    EXPECT_EQ(after.formatting(lsp::Encoding::Utf8), json::array());
    ++corpus;
  }
  // Guards against a corpus directory that is nearly empty, with which the loop would pass without
  // testing much.
  EXPECT_GT(corpus, 100);
}

// The actions are not just compared by title: where one carries an edit, the edit is applied and
// the result must assemble without diagnostics.
TEST(LspFeatures, CodeActionsMendTheStop) {
  Session s;
  // The list of diagnostics in the context is empty, so the server has to find the stop in its own
  // analysis and not in what the client sends.
  auto actions = [&](int line) {
    return s.ask("textDocument/codeAction",
                 {{"range", lines_range(line, line)},
                  {"context", {{"diagnostics", json::array()}}}})["result"];
  };
  // An if without endif: the edit adds it, and the text assembles.
  for (const std::string text :
       {"        if 1\n        dc.w 1\n", "        if 1\n        dc.w 1"}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(s.set(text)[0]["code"], 6);
    // The stop's line is taken from the diagnostic and not written out, since the two texts differ
    // in their ending.
    const int stop = s.set(text)[0]["range"]["start"]["line"];
    const json a = actions(stop);
    ASSERT_EQ(a.size(), 1u) << a.dump();
    EXPECT_EQ(a[0]["title"], "Insert the missing endif");
    EXPECT_EQ(a[0]["kind"], "quickfix");
    const std::string mended = edited(text, a[0]["edit"]["changes"][kUri]);
    // Both texts must end up the same. For the one without a final line break the edit therefore
    // has to supply the break in front of endif too.
    EXPECT_EQ(mended, "        if 1\n        dc.w 1\n        endif\n");
    EXPECT_TRUE(s.set(mended).empty());
  }
  // The name the assembler suggests replaces the unknown one.
  struct {
    std::string text;
    int line;
    const char* title;
  } suggested[] = {
      {"start:  dc.w 1\n        br strat\n", 1, "Change 'strat' to 'start'"},
      {"        ad 1,2,3\n", 0, "Change 'ad' to 'add'"},
  };
  for (const auto& k : suggested) {
    SCOPED_TRACE(k.text);
    ASSERT_EQ(s.set(k.text).size(), 1u);
    const json a = actions(k.line);
    ASSERT_EQ(a.size(), 1u) << a.dump();
    EXPECT_EQ(a[0]["title"], k.title);
    EXPECT_TRUE(s.set(edited(k.text, a[0]["edit"]["changes"][kUri])).empty());
  }
  // The && is evaluated from left to right, so the text is set before the actions are asked for.
  EXPECT_TRUE(s.set("        br zzzzzz\n").size() == 1 && actions(0).empty());  // nothing near

  // A name defined twice: the action shows the first definition.
  ASSERT_EQ(s.set("a:      dc.w 1\nb:      dc.w 2\n  a:    dc.w 3\n")[0]["code"], 75);
  EXPECT_TRUE(actions(0).empty());  // away from the stop
  const json a = actions(2);
  ASSERT_EQ(a.size(), 1u) << a.dump();
  EXPECT_EQ(a[0]["title"], "Go to the first definition of 'a' (line 1)");
  // This action carries a command in place of an edit. The test plays the editor's part and sends
  // the command back with its arguments unchanged.
  const json& cmd = a[0]["command"];
  json r = s.c.request("workspace/executeCommand",
                       {{"command", cmd["command"]}, {"arguments", cmd["arguments"]}});
  EXPECT_TRUE(r["result"].is_null()) << r.dump();
  // The jump itself arrives as a separate request from the server. Responses have no "method", so
  // value() with a default keeps them from ending the search with an exception.
  auto shown =
      s.c.wait_for([](const json& m) { return m.value("method", "") == "window/showDocument"; });
  ASSERT_TRUE(shown);
  EXPECT_EQ((*shown)["params"]["uri"], kUri);
  // Columns 0 to 1 cover the name a without its colon.
  EXPECT_EQ((*shown)["params"]["selection"],
            json::parse(R"({"start":{"line":0,"character":0},"end":{"line":0,"character":1}})"));
}

// The shipped example: its two `count`s (one per label block), its folds,
// and the lines its `if slow` switches off.
TEST(LspFeatures, TheExampleByItsScopesFoldsAndSwitchedOffLines) {
  // The lines and columns below are those of examples/blink.mac, so a change to the example has to
  // be followed here.
  TempDir dir;
  Client c(dir.path());
  const json legend = c.start({{"debounce", 0}},
                              kUtf8)["result"]["capabilities"]["semanticTokensProvider"]["legend"];
  const std::string src =
      read_text(std::filesystem::path(ORVIK_SOURCE_DIR) / "examples" / "blink.mac");
  c.open(kUri, src);
  auto d = c.diagnostics(kUri);
  ASSERT_TRUE(d);
  // The example must assemble without a diagnostic first; after a stop, scopes and folds would not
  // rest on a complete run.
  ASSERT_TRUE((*d)["diagnostics"].empty());
  auto ask = [&](const std::string& method, json params) {
    params["textDocument"] = {{"uri", kUri}};
    return c.request(method, params);
  };
  auto marks = [&](int line, int character) {
    std::set<std::string> out;
    const json r = ask("textDocument/documentHighlight",
                       {{"position", {{"line", line}, {"character", character}}}})["result"];
    for (const json& h : r)
      out.insert(std::to_string(h["range"]["start"]["line"].get<int>()) + ":" +
                 std::to_string(h["range"]["start"]["character"].get<int>()) +
                 (h["kind"] == 3 ? "w" : "r"));
    return out;
  };
  using S = std::set<std::string>;
  EXPECT_EQ(marks(14, 27), (S{"14:26r", "18:16r", "18:29r", "25:0w"}));  // the main loop's
  EXPECT_EQ(marks(43, 16), (S{"42:27r", "43:16r", "43:29r", "46:0w"}));  // the delay's

  // Renaming the delay's count leaves the main loop's alone.
  const json r = ask("textDocument/rename",
                     {{"position", {{"line", 46}, {"character", 1}}}, {"newName", "left"}});
  ASSERT_TRUE(r.contains("result")) << r.dump();
  std::set<int> lines;
  for (const json& e : r["result"]["changes"][kUri])
    lines.insert(e["range"]["start"]["line"].get<int>());
  EXPECT_EQ(lines, (std::set<int>{42, 43, 46}));
  expect_same_but_renamed(src, edited(src, r["result"]["changes"][kUri]), "count", "left");

  std::set<std::string> folds;
  const json f = ask("textDocument/foldingRange", json::object())["result"];
  for (const json& x : f)
    folds.insert(std::to_string(x["startLine"].get<int>()) + "-" +
                 std::to_string(x["endLine"].get<int>()) + " " + x.value("kind", ""));
  EXPECT_EQ(folds, (S{"0-7 comment", "41-51 region", "47-48 ", "49-50 "}));

  const json t = ask("textDocument/semanticTokens/full", json::object())["result"];
  const std::vector<std::string> tokens = decode(t["data"], legend);
  const S all(tokens.begin(), tokens.end());
  for (const char* want :
       {"48:0:5 function declaration global", "49:8:4 keyword", "50:0:17 comment inactive",
        "51:8:5 keyword", "42:27:5 function block", "9:0:4 variable declaration readonly global"})
    EXPECT_TRUE(all.count(want)) << want;
}

// Which operand the cursor is in, the word it lands in with bit 15, and the
// values it takes, from the one table of statements.
TEST(LspFeatures, SignatureHelpNamesTheOperandAndItsWord) {
  Session s;
  const std::string src =
      "start:  and 1,2,3\n"   // 0
      "        br start\n"    // 1
      "        dc.b 1, 2\n"   // 2
      "        dc.w 1 ; c\n"  // 3
      "        even 4, 1\n"   // 4
      "        odd\n";        // 5
  // The text has to assemble, so that a null answer below is due to the cursor's place and not to
  // a stop.
  ASSERT_TRUE(s.set(src).empty());
  // Commas decide the operand: in "start:  and 1,2,3" column 12 is at the 1, column 14 is behind
  // the first comma and column 17 is the end of the line, which still belongs to the third
  // operand.
  struct {
    int line, character;
    const char* label;  // none: no help
    int active;
    const char* text;     // a part of the active operand's text
    const char* operand;  // its name in the label
  } cases[] = {
      {0, 12, "and a,b,c", 0, "word 2 of 3, bit 15 set: a word address from 0 to $7FFF", "a"},
      {0, 14, "and a,b,c", 1, "word 1 of 3, bit 15 clear", "b"},
      {0, 17, "and a,b,c", 2, "word 3 of 3, bit 15 set", "c"},
      {1, 14, "br target", 0, "word 1 of 1, bit 15 set", "target"},
      {2, 16, "dc.b value, ...", 0, "one byte for each value: a byte value from -128 to 255",
       "value"},
      {3, 13, "dc.w value, ...", 0, "one word for each value: a word value from -32768 to 65535",
       "value"},
      {4, 16, "even [alignment [, fill]]", 1, "may be left out", "fill"},
      {0, 9, nullptr, 0, nullptr, nullptr},   // on the statement name
      {3, 17, nullptr, 0, nullptr, nullptr},  // in the comment
      {5, 11, nullptr, 0, nullptr, nullptr},  // no operands
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.line) + ":" + std::to_string(k.character));
    const json r = s.at("textDocument/signatureHelp", k.line, k.character);
    // Outside the operands the result must be null itself, not an object with an empty list of
    // signatures.
    if (!k.label) {
      EXPECT_TRUE(r.is_null()) << r.dump();
      continue;
    }
    ASSERT_TRUE(r.is_object()) << r.dump();
    const json& sig = r["signatures"][0];
    EXPECT_EQ(sig["label"], k.label);
    EXPECT_EQ(r["activeParameter"], k.active);
    const json& param = sig["parameters"][static_cast<std::size_t>(k.active)];
    EXPECT_NE(param["documentation"].get<std::string>().find(k.text), std::string::npos)
        << param.dump();
    // The parameter's label comes as a pair of offsets into the signature's label, the end not
    // included. For b in "and a,b,c" these are 6 and 7, and cutting out that piece must give the
    // operand's name.
    const auto at = param["label"].get<std::vector<std::size_t>>();
    EXPECT_EQ(std::string(k.label).substr(at[0], at[1] - at[0]), k.operand);
  }
}

}  // namespace
}  // namespace orvik::test
