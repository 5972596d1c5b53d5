// The language server over stdio, as an editor runs it: build/orvik-lsp in a
// temporary directory, driven by a test client through its standard input
// and output.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "client.hpp"
#include "e2e_support.hpp"
#include "tool.hpp"

namespace orvik::test {
namespace {

const std::string kUri = "file:///work/prog.mac";

std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The sources of the `mac` examples of a section of docs/language.md (from
// its heading to the next heading of the same or a higher level).
std::vector<std::string> examples_of(const std::string& heading) {
  std::istringstream doc(read_text(std::string(ORVIK_SOURCE_DIR) + "/docs/language.md"));
  std::vector<std::string> out;
  std::string line;
  bool in_section = false, in_mac = false;
  const std::size_t level = heading.find(' ');
  std::string text;
  while (std::getline(doc, line)) {
    if (!in_mac && line.rfind("#", 0) == 0) {
      const std::size_t l = line.find(' ');
      if (line == heading)
        in_section = true;
      else if (in_section && l <= level)
        in_section = false;
    }
    if (!in_section) continue;
    if (in_mac) {
      if (line == "```") {
        out.push_back(text);
        in_mac = false;
      } else {
        text += line + "\n";
      }
    } else if (line == "```mac") {
      in_mac = true;
      text.clear();
    }
  }
  return out;
}

// An outline as text: each symbol's name, its children in brackets.
std::string outline(const json& symbols) {
  std::string s;
  for (const json& d : symbols) {
    if (!s.empty()) s += " ";
    s += d["name"].get<std::string>();
    if (!d["children"].empty()) {
      s += '[';
      s += outline(d["children"]);
      s += ']';
    }
  }
  return s;
}

std::string line_at(const std::string& src, int n) {
  std::istringstream in(src);
  std::string line;
  for (int i = 0; i <= n && std::getline(in, line); ++i) {
  }
  return line;
}

// Whether a source line holds `name` as a label: before a colon, after the
// line's start, a blank or another label's colon.
bool labels_name(const std::string& line, const std::string& name) {
  std::string folded = line;
  for (char& ch : folded) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (std::size_t p = folded.find(name); p != std::string::npos; p = folded.find(name, p + 1)) {
    if (p > 0 && folded[p - 1] != ' ' && folded[p - 1] != '\t' && folded[p - 1] != ':') continue;
    const std::size_t q = folded.find_first_not_of(" \t", p + name.size());
    if (q != std::string::npos && folded[q] == ':') return true;
  }
  return false;
}

int line_of(const json& location) { return location["range"]["start"]["line"].get<int>(); }

TEST(LspServer, StartsNegotiatesPositionsAndShutsDown) {
  TempDir dir;
  {
    Client c(dir.path());
    // Before initialize a request is refused.
    json early = c.request("textDocument/hover", Client::at(kUri, 0, 0));
    EXPECT_EQ(early["error"]["code"], -32002);
    json r =
        c.start({{"debounce", 0}}, {{"general", {{"positionEncodings", {"utf-16", "utf-8"}}}}});
    const json& caps = r["result"]["capabilities"];
    EXPECT_EQ(caps["positionEncoding"], "utf-8");
    EXPECT_EQ(caps["textDocumentSync"]["change"], 2);
    for (const char* p : {"documentSymbolProvider", "definitionProvider", "referencesProvider",
                          "hoverProvider", "documentHighlightProvider", "inlayHintProvider",
                          "foldingRangeProvider", "documentFormattingProvider"})
      EXPECT_EQ(caps[p], true) << p;
    for (const char* p : {"completionProvider", "renameProvider", "semanticTokensProvider",
                          "signatureHelpProvider", "codeActionProvider", "executeCommandProvider"})
      EXPECT_TRUE(caps[p].is_object()) << p;
    EXPECT_EQ(r["result"]["serverInfo"]["name"], "orvik-lsp");
    EXPECT_EQ(c.request("initialize", {{"capabilities", json::object()}})["error"]["code"], -32602);
    EXPECT_TRUE(c.request("shutdown")["result"].is_null());
    EXPECT_EQ(c.request("textDocument/hover", Client::at(kUri, 0, 0))["error"]["code"], -32600);
    c.notify("exit", json::object());
    EXPECT_EQ(c.wait_exit(), 0);
    EXPECT_FALSE(c.bad_frame());
  }
  {
    Client c(dir.path(), {"--stdio"});
    EXPECT_EQ(c.start()["result"]["capabilities"]["positionEncoding"], "utf-16");
    c.notify("exit", json::object());  // without shutdown
    EXPECT_EQ(c.wait_exit(), 1);
  }
  {
    Client c(dir.path());
    c.start();
    c.close_input();  // the client went away
    EXPECT_EQ(c.wait_exit(), 1);
  }
}

TEST(LspServer, DiagnosticsAppearAtTheirLineAndClear) {
  TempDir dir;
  Client c(dir.path(), {"--messages-url=https://example.org/docs/messages.md"});
  c.start();
  c.open(kUri, "loop:   br loop\n  loop:   br loop   \n");
  auto d = c.diagnostics(kUri);
  ASSERT_TRUE(d);
  EXPECT_EQ((*d)["version"], 1);
  ASSERT_EQ((*d)["diagnostics"].size(), 1u);
  const json& e = (*d)["diagnostics"][0];
  EXPECT_EQ(e["message"].get<std::string>().substr(0, 24), "Label doppelt definiert\n");
  EXPECT_EQ(e["code"], 75);
  EXPECT_EQ(e["source"], "orvik");
  EXPECT_EQ(e["severity"], 1);
  EXPECT_EQ(e["codeDescription"]["href"],
            "https://example.org/docs/messages.md#75--label-doppelt-definiert");
  EXPECT_EQ(e["range"],
            json::parse(R"({"start":{"line":1,"character":2},"end":{"line":1,"character":6}})"));

  c.change(kUri, "loop:   br loop\n", 2);
  d = c.diagnostics(kUri);
  ASSERT_TRUE(d);
  EXPECT_EQ((*d)["version"], 2);
  EXPECT_TRUE((*d)["diagnostics"].empty());

  // Sites 7 to 32 share an entry; an error after the last line stands on the
  // line after it; the unknown opcode is found in pass 1.
  struct {
    const char* source;
    int line, site;
    const char* anchor;
  } cases[] = {
      {"  dc.w 1\n  xyz 1\n", 1, 30, "7-to-32--unbekannter-opcode"},
      {"  if 1\n", 1, 6, "6--felendes-endif"},
      {"  if 1", 0, 6, "6--felendes-endif"},
      {"  dc.w 1\n  dc.b 'a,b\n", 1, 46, "46--ungueltige-ascii-konstante"},
  };
  int version = 3;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.source);
    c.change(kUri, k.source, version);
    d = c.diagnostics(kUri);
    ASSERT_TRUE(d);
    EXPECT_EQ((*d)["version"], version);
    ASSERT_EQ((*d)["diagnostics"].size(), 1u);
    const json& x = (*d)["diagnostics"][0];
    EXPECT_EQ(line_of(x), k.line);
    EXPECT_EQ(x["code"], k.site);
    EXPECT_EQ(x["codeDescription"]["href"],
              "https://example.org/docs/messages.md#" + std::string(k.anchor));
    ++version;
  }
  c.notify("textDocument/didClose", {{"textDocument", {{"uri", kUri}}}});
  d = c.diagnostics(kUri);
  ASSERT_TRUE(d);
  EXPECT_TRUE((*d)["diagnostics"].empty());
}

// A stop marks the token it points at and carries the core's English help;
// a program longer than the memory image gets a warning, not an error.
TEST(LspServer, DiagnosticsMarkTheTokenWithHelpAndWarnings) {
  TempDir dir;
  Client c(dir.path());
  c.start({{"debounce", 0}});
  struct {
    const char* source;
    json range;  // of the first diagnostic
    int severity;
    const char* begins;  // the message's first line
    const char* has;     // a later part of it
  } cases[] = {
      {"  br lopp\nloop: br loop\n",
       json::parse(R"({"start":{"line":0,"character":5},"end":{"line":0,"character":9}})"), 1,
       "Label nicht gefunden\nThe symbol 'lopp' is not defined", "\ndid you mean 'loop'?"},
      {"  dc.w 1\n  addd 1,2,3\n",
       json::parse(R"({"start":{"line":1,"character":2},"end":{"line":1,"character":6}})"), 1,
       "Unbekannter Opcode", "did you mean 'add'?"},
      {"  dc.w 1\n  even 32770\n",
       json::parse(R"({"start":{"line":0,"character":0},"end":{"line":0,"character":0}})"), 2,
       "the program has 32770 words; the memory image keeps the first 32768", ""},
  };
  int version = 1;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.source);
    if (version == 1)
      c.open(kUri, k.source);
    else
      c.change(kUri, k.source, version);
    auto d = c.diagnostics(kUri);
    ASSERT_TRUE(d);
    ASSERT_EQ((*d)["diagnostics"].size(), 1u) << (*d).dump();
    const json& x = (*d)["diagnostics"][0];
    EXPECT_EQ(x["range"], k.range);
    EXPECT_EQ(x["severity"], k.severity);
    const std::string message = x["message"];
    EXPECT_EQ(message.rfind(k.begins, 0), 0u) << message;
    EXPECT_NE(message.find(k.has), std::string::npos) << message;
    ++version;
  }
}

// Versions that follow each other faster than the quiet time are assembled
// once, as the last of them; what was made for an older one is never shown.
TEST(LspServer, AQuickChangePublishesOnlyTheLastVersion) {
  TempDir dir;
  {
    Client c(dir.path());
    c.start();
    const std::string bytes =
        Client::frame(
            {{"jsonrpc", "2.0"},
             {"method", "textDocument/didOpen"},
             {"params",
              {{"textDocument",
                {{"uri", kUri}, {"languageId", "orvik"}, {"version", 1}, {"text", "  xyz\n"}}}}}}) +
        Client::frame({{"jsonrpc", "2.0"},
                       {"method", "textDocument/didChange"},
                       {"params",
                        {{"textDocument", {{"uri", kUri}, {"version", 2}}},
                         {"contentChanges", {{{"text", "  dc.w 1\n"}}}}}}});
    c.send_raw(bytes);  // one write: the server reads both before it runs
    auto d = c.diagnostics(kUri);
    ASSERT_TRUE(d);
    EXPECT_EQ((*d)["version"], 2);
    EXPECT_TRUE((*d)["diagnostics"].empty());
    EXPECT_TRUE(c.request("shutdown")["result"].is_null());
    for (const json& m : c.pending()) ADD_FAILURE() << "also received " << m.dump();
  }
  {
    Client c(dir.path());
    c.start({{"debounce", 1000}});
    c.open(kUri, "  xyz\n", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.change(kUri, "  dc.w 1\n  dc.w 2\n", 2);
    auto d = c.diagnostics(kUri);
    ASSERT_TRUE(d);
    EXPECT_EQ((*d)["version"], 2);
    EXPECT_TRUE((*d)["diagnostics"].empty());
  }
}

// The documents are assembled in memory: no file of the workspace appears or
// changes, whether the run succeeds, stops in pass 2 or hits a limit.
TEST(LspServer, NoFileAppearsOrChanges) {
  TempDir dir;
  dir.write("prog.mac", "; on disk\n");
  dir.write("mem.org", "template\n");
  const std::string uri = "file://" + (dir / "prog.mac").string();
  {
    Client c(dir.path());
    c.start();
    const char* sources[] = {"start: dc.w start\n", "  dc.w 1\n  dc.w nowhere\n",
                             "  dc.w 1\n  even $7fffffff\n"};
    int version = 1;
    for (const char* s : sources) {
      if (version == 1)
        c.open(uri, s);
      else
        c.change(uri, s, version);
      ASSERT_TRUE(c.diagnostics(uri));
      c.request("textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}});
      c.request("textDocument/hover", Client::at(uri, 0, 4));
      ++version;
    }
    c.notify("textDocument/didSave", {{"textDocument", {{"uri", uri}}}});
    c.notify("textDocument/didClose", {{"textDocument", {{"uri", uri}}}});
    c.request("shutdown");
    c.notify("exit", json::object());
    EXPECT_EQ(c.wait_exit(), 0);
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"mem.org", "prog.mac"}));
  EXPECT_EQ(dir.read("prog.mac"), "; on disk\n");
  EXPECT_EQ(dir.read("mem.org"), "template\n");
}

TEST(LspServer, OutlineOfTheScopeExamples) {
  TempDir dir;
  Client c(dir.path());
  c.start();
  const auto blocks = examples_of("### Label blocks");
  const auto locals = examples_of("### Local symbols");
  ASSERT_EQ(blocks.size(), 2u);
  ASSERT_EQ(locals.size(), 3u);
  struct {
    std::string source, outline;
  } cases[] = {
      {blocks[0], "block 0[start] block 1[start init]"},
      {blocks[1], "block 0[x] block 1[x] block 2"},
      {locals[0], "one[_loop] two[_loop]"},
      {locals[1], "block 0[main[_end] .data] block 1[_end]"},
      {locals[2], "one[_x] two"},  // stops in pass 2 with the table complete
      {"x = 5\n@n = 1\ny == x*2\n_t: dc.w 0\nz: dc.w @n\n", "x @n y[_t] z"},
  };
  int version = 1;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.source);
    if (version == 1)
      c.open(kUri, k.source);
    else
      c.change(kUri, k.source, version);
    ++version;
    json r =
        c.request("textDocument/documentSymbol", {{"textDocument", {{"uri", kUri}}}})["result"];
    EXPECT_EQ(outline(r), k.outline) << r.dump(1);
  }
  // Kinds, values and ranges of the last one: labels are functions, the
  // scope of an ordinary name runs to the next one, a local sits inside it.
  json r = c.request("textDocument/documentSymbol", {{"textDocument", {{"uri", kUri}}}})["result"];
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0]["kind"], 14);
  EXPECT_EQ(r[0]["detail"], "= 5 ($0005)");
  EXPECT_EQ(r[1]["kind"], 13);
  EXPECT_EQ(r[2]["detail"], "= 10 ($000a) global");
  EXPECT_EQ(r[2]["range"]["start"]["line"], 2);
  EXPECT_EQ(r[2]["range"]["end"]["line"], 3);
  EXPECT_EQ(r[2]["children"][0]["kind"], 12);
  EXPECT_EQ(r[2]["children"][0]["detail"], "$0000");
  EXPECT_EQ(r[3]["selectionRange"],
            json::parse(R"({"start":{"line":4,"character":0},"end":{"line":4,"character":1}})"));
}

// Go to definition and find references name exactly the definitions the run
// used: local, then block, then global scope, and for an @ name the
// assignment above the use.
TEST(LspServer, DefinitionsAndReferencesFollowTheRun) {
  TempDir dir;
  Client c(dir.path());
  c.start();
  const std::string src =
      "one:    br _loop\n"       // 0
      "_loop:  br _loop\n"       // 1
      "two:    br _loop\n"       // 2
      "_loop:  br one\n"         // 3
      "@n = 1\n"                 // 4
      "        dc.w @n, x\n"     // 5
      "@n = @n + 1\n"            // 6
      "        dc.w @n, @, x\n"  // 7
      "        label_block\n"    // 8
      "x::     dc.w x, one\n"    // 9
      "one:    dc.w one\n";      // 10
  c.open(kUri, src);
  ASSERT_TRUE(c.diagnostics(kUri));
  struct {
    int line, character;
    int def_line;  // -1: no definition
  } cases[] = {
      {0, 12, 1},
      {1, 12, 1},
      {2, 12, 3},
      {3, 11, 0},
      {5, 14, 4},
      {5, 18, 9},
      {6, 6, 4},
      {7, 14, 6},
      {7, 18, -1},
      {9, 13, 9},
      {9, 17, 10},
      {10, 14, 10},
      {1, 2, 1},    // on a
                    // definition:
                    // itself
      {0, 9, -1},   // the instruction
      {5, 16, -1},  // between names
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.line) + ":" + std::to_string(k.character));
    json r = c.request("textDocument/definition", Client::at(kUri, k.line, k.character))["result"];
    if (k.def_line < 0) {
      EXPECT_TRUE(r.is_null()) << r.dump();
      continue;
    }
    ASSERT_EQ(r.size(), 1u) << r.dump();
    EXPECT_EQ(r[0]["uri"], kUri);
    EXPECT_EQ(line_of(r[0]), k.def_line);
  }
  // The references of each definition are the uses that found it.
  auto refs = [&](int line, int character, bool decl) {
    json p = Client::at(kUri, line, character);
    p["context"] = {{"includeDeclaration", decl}};
    std::vector<std::pair<int, int>> out;
    const json r = c.request("textDocument/references", p)["result"];
    for (const json& l : r)
      out.emplace_back(line_of(l), l["range"]["start"]["character"].get<int>());
    std::sort(out.begin(), out.end());
    return out;
  };
  using V = std::vector<std::pair<int, int>>;
  EXPECT_EQ(refs(1, 0, false), (V{{0, 11}, {1, 11}}));
  EXPECT_EQ(refs(3, 0, true), (V{{2, 11}, {3, 0}}));
  EXPECT_EQ(refs(0, 0, false), (V{{3, 11}}));                      // one of block 0
  EXPECT_EQ(refs(10, 14, true), (V{{9, 16}, {10, 0}, {10, 13}}));  // one of block 1
  EXPECT_EQ(refs(4, 0, false), (V{{5, 13}, {6, 5}}));              // @n of line 5
  EXPECT_EQ(refs(7, 13, true), (V{{6, 0}, {7, 13}}));              // @n of line 7
  EXPECT_EQ(refs(9, 0, false), (V{{5, 17}, {7, 20}, {9, 13}}));    // the global x
}

// For every `dc.w name` and branch to a name in the fixtures and the scope
// examples, the word the assembler wrote is the value of the definition the
// server names: a label's address, an assignment's value.
TEST(LspServer, DefinitionsAgreeWithTheWordsAssembled) {
  std::vector<std::string> sources;
  for (const auto& e : std::filesystem::recursive_directory_iterator(ORVIK_FIXTURES))
    if (e.path().extension() == ".mac") sources.push_back(read_text(e.path().string()));
  for (const char* h :
       {"## Labels and symbols", "## Assignments", "## Two passes: forward references"})
    for (const std::string& s : examples_of(h)) sources.push_back(s);
  TempDir dir;
  Client c(dir.path());
  c.start();
  int version = 1, checked = 0;
  for (const std::string& src : sources) {
    SCOPED_TRACE(src);
    // The words as the program itself writes them.
    TempDir run;
    run.write("prog.mac", src);
    run.write("mem.org", "");
    const ProcResult p = run_program(ORVIK_BINARY, run.path(), {"prog.mac"}, "");
    if (p.status != 0) continue;
    const std::string bin = run.read("prog.bin");
    ToolInput in;
    in.source = src;
    in.records = true;
    const ToolResult t = assemble_in_memory(in);
    ASSERT_EQ(t.site, 0);
    if (version == 1)
      c.open(kUri, src);
    else
      c.change(kUri, src, version);
    ++version;
    std::istringstream lines(src);
    std::string line;
    for (int l = 0; std::getline(lines, line); ++l) {
      static const std::regex stmt(
          R"(^(?:\s*[\w.@#]+\s*:\s*:?)*\s*(dc\.w|br|bcc|bne)\s+(.*?)\s*(;.*)?$)",
          std::regex::icase);
      std::smatch m;
      if (!std::regex_match(line, m, stmt)) continue;
      const bool branch = m[1].str()[0] != 'd';
      const uint64_t offset = t.records.lines[static_cast<std::size_t>(l)].offset;
      std::size_t column = static_cast<std::size_t>(m.position(2));
      std::istringstream operands(m[2].str());
      std::string op;
      for (int k = 0; std::getline(operands, op, ','); ++k, column += op.size() + 1) {
        const std::size_t lead = op.find_first_not_of(' ');
        if (lead == std::string::npos ||
            !std::regex_match(op.substr(lead), std::regex(R"([a-z_.#][\w.@#]*\s*)")))
          continue;
        SCOPED_TRACE(line);
        const std::size_t at = static_cast<std::size_t>(offset) + 2 * static_cast<std::size_t>(k);
        ASSERT_LE(at + 2, bin.size());
        int32_t word =
            static_cast<unsigned char>(bin[at]) << 8 | static_cast<unsigned char>(bin[at + 1]);
        if (branch) word -= 0x8000;
        json r = c.request("textDocument/definition",
                           Client::at(kUri, l, static_cast<int>(column + lead)))["result"];
        ASSERT_EQ(r.size(), 1u) << r.dump();
        const int d = line_of(r[0]);
        // The definition's value: the address its line starts at for a
        // label, else the value the table holds for the name defined there.
        const std::string name = op.substr(lead, op.find_last_not_of(' ') + 1 - lead);
        int32_t value = t.records.lines[static_cast<std::size_t>(d)].address;
        if (!labels_name(line_at(src, d), name))
          for (const ToolSymbol& s : t.symbols)
            if (s.name == name && s.line == d + 1) value = s.value;
        EXPECT_EQ(word, value & 0xffff) << name << " defined on line " << d + 1;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 20);
}

TEST(LspServer, HoverTellsValuesEncodingsAndNumbers) {
  TempDir dir;
  Client c(dir.path());
  c.start();
  const std::string src =
      "size = 5\n"                      // 0
      "start:: add size, start, $20\n"  // 1
      "@n = 1\n"                        // 2
      "  dc.w @n, %101, 'ab', -1\n"     // 3
      "@n = 2\n"                        // 4
      "  dc.w @n\n"                     // 5
      "  if 0\n"                        // 6
      "  dc.w 7\n"                      // 7
      "  endif\n";                      // 8
  c.open(kUri, src);
  ASSERT_TRUE(c.diagnostics(kUri));
  struct {
    int line, character;
    std::vector<std::string> parts;  // each in the hover's text; none: no hover
  } cases[] = {
      {1, 13, {"**size**: assignment, block symbol", "$0005 = 5", "defined on line 1"}},
      {0, 1, {"**size**", "$0005 = 5"}},
      {1, 20, {"**start**: label, global symbol", "$0000 = 0", "line 2"}},
      {1, 9, {"**add** a,b,c: instruction, three words: a, b, c", "at $0000: `0005 0000 0020`"}},
      {1, 27, {"`$20` = 32 = $0020 = %0000000000100000"}},
      {3, 8, {"**@n**: redefinable symbol", "$0001 = 1", "defined on line 3"}},
      {5, 8, {"$0002 = 2", "defined on line 5"}},
      {3, 13, {"`%101` = 5"}},
      {3, 19, {"= 24930 = $6162"}},
      {3, 3, {"**dc.w** value, ...: data directive", "at $0003: `0001 0005 6162 ffff`"}},
      {7, 3, {"switched off"}},
      {1, 17, {}},
      {0, 5, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.line) + ":" + std::to_string(k.character));
    json r = c.request("textDocument/hover", Client::at(kUri, k.line, k.character))["result"];
    if (k.parts.empty()) {
      EXPECT_TRUE(r.is_null()) << r.dump();
      continue;
    }
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["contents"]["kind"], "markdown");
    const std::string text = r["contents"]["value"];
    for (const std::string& p : k.parts) EXPECT_NE(text.find(p), std::string::npos) << text;
    EXPECT_EQ(r["range"]["start"]["line"], k.line);
  }
}

TEST(LspServer, CompletionOffersWhatIsVisibleAtTheCursor) {
  TempDir dir;
  Client c(dir.path());
  c.start();
  const std::string src =
      "one:    br _loop\n"     // 0
      "_loop:  br _loop\n"     // 1
      "two:    br _l\n"        // 2
      "_loop:  br one\n"       // 3
      "g::     dc.w 0 ; x\n"   // 4
      "        label_block\n"  // 5
      "one:    dc.b 'o', \n"   // 6
      "        dc\n";          // 7
  c.open(kUri, src);
  ASSERT_TRUE(c.diagnostics(kUri));
  auto labels = [&](int line, int character) {
    std::set<std::string> out;
    json r = c.request("textDocument/completion", Client::at(kUri, line, character))["result"];
    for (const json& i : r) {
      out.insert(i["label"].get<std::string>());
      EXPECT_EQ(i["textEdit"]["range"]["end"]["character"], character);
    }
    return out;
  };
  using S = std::set<std::string>;
  EXPECT_EQ(labels(2, 13), (S{"@", "@@", "_loop", "one", "two", "g"}));
  EXPECT_EQ(labels(6, 18), (S{"@", "@@", "one", "g"}));  // block 1: its own one
  EXPECT_TRUE(labels(4, 18).empty());                    // in a comment
  EXPECT_TRUE(labels(6, 15).empty());                    // in a string
  S statements;  // the statement position: every name of the core's table
  for (const Mnemonic& m : mnemonics()) statements.insert(std::string(m.name));
  EXPECT_EQ(labels(7, 10), statements);
  json r = c.request("textDocument/completion", Client::at(kUri, 7, 10))["result"];
  EXPECT_EQ(r[0]["textEdit"]["range"]["start"]["character"], 8);  // replaces "dc"
}

// Positions count UTF-16 code units unless the client agreed on UTF-8; the
// assembler reads the UTF-8 bytes.
TEST(LspServer, PositionsInEitherEncoding) {
  TempDir dir;
  const std::string src =
      "x = 1\n  dc.b \"\xc3\xa4\xf0\x9f\x98\x80\", x ; \xc3\xa4\n  dc.w \"\xc3\xa4\", y\n";
  struct {
    json capabilities;
    int x_column;  // of the x on line 1
    int end;       // of line 2
  } cases[] = {{json::object(), 14, 13},
               {{{"general", {{"positionEncodings", {"utf-8"}}}}}, 17, 14}};
  for (const auto& k : cases) {
    Client c(dir.path());
    c.start({{"debounce", 0}}, k.capabilities);
    c.open(kUri, src);
    auto d = c.diagnostics(kUri);
    ASSERT_TRUE(d);
    EXPECT_EQ((*d)["diagnostics"][0]["range"]["end"], (json{{"line", 2}, {"character", k.end}}));
    json r = c.request("textDocument/hover", Client::at(kUri, 1, k.x_column))["result"];
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["range"]["start"]["character"], k.x_column);
    r = c.request("textDocument/references", Client::at(kUri, 0, 0))["result"];
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["range"]["start"]["character"], k.x_column);
    // An edit in the middle of the line, in the agreed units.
    json edit = {{"range",
                  {{"start", {{"line", 1}, {"character", k.x_column}}},
                   {"end", {{"line", 1}, {"character", k.x_column + 1}}}}},
                 {"text", "zz"}};
    c.notify("textDocument/didChange", {{"textDocument", {{"uri", kUri}, {"version", 2}}},
                                        {"contentChanges", json::array({edit})}});
    d = c.diagnostics(kUri);
    ASSERT_TRUE(d);
    EXPECT_EQ(line_of((*d)["diagnostics"][0]), 1);  // zz is not defined
  }
}

// Whatever the client sends, the server answers with an error or a bounded
// answer, and goes on serving.
TEST(LspServer, BadInputGetsAnErrorAndTheServerGoesOn) {
  TempDir dir;
  Client c(dir.path());
  c.start();
  c.open(kUri, "start: br start\n");
  ASSERT_TRUE(c.diagnostics(kUri));
  auto alive = [&] {
    json r = c.request("textDocument/hover", Client::at(kUri, 0, 11));
    return r.contains("result") && r["result"].is_object();
  };
  auto error_of = [&](const json& id) {
    auto found = c.wait_for([&](const json& m) { return m.contains("error") && m["id"] == id; });
    return found ? (*found)["error"]["code"].get<int>() : 0;
  };
  auto body = [](const std::string& b) {
    return "Content-Length: " + std::to_string(b.size()) + "\r\n\r\n" + b;
  };
  struct {
    const char* what;
    std::string bytes;
    int code;  // of the error with id null; 0 for none
  } framing[] = {
      {"no JSON", body("{bad}"), -32700},
      {"cut short", body(R"({"jsonrpc":"2.0","id":1,"method":"x")"), -32700},
      {"empty body", body(""), -32700},
      {"invalid UTF-8", body("{\"jsonrpc\":\"2.0\",\"method\":\"\xff\"}"), -32700},
      {"no Content-Length", "Content-Type: application/json\r\n\r\n", -32600},
      {"no number", "Content-Length: ten\r\n\r\n", -32600},
      {"negative", "Content-Length: -5\r\n\r\n", -32600},
      {"past any size", "Content-Length: 99999999999999999999999\r\n\r\n", -32600},
      {"a long header", "X-Long: " + std::string(20000, 'a') + "\r\n\r\n", -32600},
      // Two lengths: the message is dropped, the next one (the hover of
      // alive()) is read whichever was right.
      {"two lengths", "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}", -32600},
      {"the last length larger", "Content-Length: 2\r\nContent-Length: 300\r\n\r\n{}", -32600},
      {"the first length larger",
       "Content-Length: 17\r\nContent-Length: 2\r\n\r\n{\"jsonrpc\":\"2.0\"}", -32600},
      {"a number", body("5"), -32600},
      {"a batch", body("[]"), -32600},
      {"deep", body(std::string(100000, '[') + std::string(100000, ']')), -32600},
      {"old version", body(R"({"jsonrpc":"1.0","id":7,"method":"shutdown"})"), 0},
      {"bad id", body(R"({"jsonrpc":"2.0","id":{"a":1},"method":"shutdown"})"), -32600},
      {"bad params", body(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":5})"), 0},
      {"unknown notification", body(R"({"jsonrpc":"2.0","method":"orvik/whatever","params":{}})"),
       0},
      {"open without text",
       body(
           R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///x.mac","version":1}}})"),
       0},
      {"change of no document",
       body(
           R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///y.mac","version":1},"contentChanges":[{"text":""}]}})"),
       0},
  };
  for (const auto& k : framing) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(c.send_raw(k.bytes));
    if (k.code != 0) {
      EXPECT_EQ(error_of(nullptr), k.code);
    }
    EXPECT_TRUE(alive());
  }
  EXPECT_EQ(error_of(7), -32600);  // the old version, with its id

  // Requests of the wrong shape, and unknown ones.
  struct {
    std::string method;
    json params;
    int code;
  } requests[] = {
      {"textDocument/hover", {{"textDocument", {{"uri", kUri}}}}, -32602},
      {"textDocument/hover", Client::at(kUri, -1, 0), -32602},
      {"textDocument/definition",
       {{"textDocument", {{"uri", 5}}}, {"position", {{"line", 0}, {"character", 0}}}},
       -32602},
      {"textDocument/references", json::array(), -32602},
      {"textDocument/typeDefinition", Client::at(kUri, 0, 0), -32601},
      {"orvik/unknown", json::object(), -32601},
  };
  for (const auto& k : requests) {
    SCOPED_TRACE(k.method + " " + k.params.dump());
    json r = c.request(k.method, k.params);
    EXPECT_EQ(r["error"]["code"], k.code) << r.dump();
  }
  // Positions past the end are answered all the same.
  EXPECT_TRUE(c.request("textDocument/hover", Client::at(kUri, 1000000, 5))["result"].is_null());
  EXPECT_TRUE(c.request("textDocument/hover", Client::at(kUri, 0, 2147483647)).contains("result"));
  EXPECT_TRUE(
      c.request("textDocument/hover", Client::at("file:///unknown.mac", 0, 0))["result"].is_null());

  // A message past the limit is read and dropped; the one after it counts.
  {
    const std::string big = body(std::string(33u << 20, ' '));
    ASSERT_TRUE(c.send_raw(big));
    EXPECT_EQ(error_of(nullptr), -32600);
    EXPECT_TRUE(alive());
  }
  // Documents: too large to assemble, a line too long, a program that
  // would write gigabytes, NUL bytes and a quote left open.
  struct {
    std::string text;
    int site;  // 0: the size message
    int line;
  } documents[] = {
      {std::string(17u << 20, ' '), 0, 0},
      {std::string(600000, '\n'), 0, 0},
      {"  dc.w 1\n  dc.w 2 ;" + std::string(100000, '1') + "\n", 79, 1},
      {"  dc.w 1\n  even $7fffffff\n", 42, 1},
      {"  dc.w 1\n  dc.l 1,2\n  even $7fffffff, -1\n", 42, 2},
      {std::string("  dc.w 1\0 x\n  xyz\n", 18), 30, 1},
      {"  dc.w 'a\n  ADD 1,2,3\n", 71, 1},
  };
  int version = 2;
  for (const auto& k : documents) {
    SCOPED_TRACE(k.text.substr(0, 40));
    c.change(kUri, k.text, version);
    auto d = c.diagnostics(kUri);
    ASSERT_TRUE(d);
    EXPECT_EQ((*d)["version"], version);
    ASSERT_EQ((*d)["diagnostics"].size(), 1u);
    const json& e = (*d)["diagnostics"][0];
    EXPECT_EQ(line_of(e), k.line);
    if (k.site == 0) {
      EXPECT_NE(e["message"].get<std::string>().find("assembled up to 16 MiB and 500000 lines"),
                std::string::npos)
          << e.dump();
    } else {
      EXPECT_EQ(e["code"], k.site) << e.dump();
    }
    if (k.site == 42) {
      EXPECT_EQ(e["message"].get<std::string>().rfind("Datei konnte nicht geschrieben werden", 0),
                0u);
    }
    c.request("textDocument/documentSymbol", {{"textDocument", {{"uri", kUri}}}});
    ++version;
  }
  // Edits that make the text grow past what the server keeps: it drops the
  // text and says so until the document is sent whole again.
  const std::string chunk(10u << 20, ';');
  json edit = {
      {"range",
       {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}},
      {"text", chunk}};
  for (int i = 1; i <= 4; ++i) {  // 20 MiB more each time
    c.notify("textDocument/didChange", {{"textDocument", {{"uri", kUri}, {"version", version}}},
                                        {"contentChanges", json::array({edit, edit})}});
    auto d = c.diagnostics(kUri);
    ASSERT_TRUE(d);
    EXPECT_EQ((*d)["version"], version);
    ASSERT_EQ((*d)["diagnostics"].size(), 1u);
    const std::string message = (*d)["diagnostics"][0]["message"];
    EXPECT_EQ(message.find("open it again") != std::string::npos, i == 4) << message;
    ++version;
  }
  c.change(kUri, "start: br start\n", version);
  auto d = c.diagnostics(kUri);
  ASSERT_TRUE(d);
  EXPECT_TRUE((*d)["diagnostics"].empty());
  EXPECT_TRUE(alive());

  EXPECT_TRUE(c.request("shutdown")["result"].is_null());
  c.notify("exit", json::object());
  EXPECT_EQ(c.wait_exit(), 0);
  EXPECT_FALSE(c.bad_frame());
}

// A message the server refuses changes nothing: an open without version of
// an open document, a change whose second edit has no end. Each is logged,
// and the document keeps its text and its version.
TEST(LspServer, ARejectedMessageChangesNothing) {
  const std::string bodies[] = {
      R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":)"
      R"({"uri":"file:///work/prog.mac","languageId":"orvik","text":"xyz\n"}}})",
      R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":)"
      R"({"uri":"file:///work/prog.mac","version":2},"contentChanges":[)"
      R"({"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":5}},"text":"begin"},)"
      R"({"range":{"start":{"line":0,"character":0}},"text":"x"}]}})",
      R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":)"
      R"({"uri":"file:///work/prog.mac","version":2},"contentChanges":[{"text":"a:\n"},5]}})",
  };
  TempDir dir;
  Client c(dir.path());
  c.start();
  c.open(kUri, "start: br start\n", 1);
  ASSERT_TRUE(c.diagnostics(kUri));
  for (const std::string& b : bodies) {
    SCOPED_TRACE(b);
    c.send_raw("Content-Length: " + std::to_string(b.size()) + "\r\n\r\n" + b);
    auto logged =
        c.wait_for([](const json& m) { return m.value("method", "") == "window/logMessage"; });
    ASSERT_TRUE(logged);
    json r =
        c.request("textDocument/documentSymbol", {{"textDocument", {{"uri", kUri}}}})["result"];
    EXPECT_EQ(outline(r), "start");
  }
  // The next change applies to the old text, and its version is published.
  json edit = {
      {"range",
       {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 5}}}}},
      {"text", "begin"}};
  c.notify("textDocument/didChange", {{"textDocument", {{"uri", kUri}, {"version", 3}}},
                                      {"contentChanges", json::array({edit})}});
  auto d = c.diagnostics(kUri);
  ASSERT_TRUE(d);
  EXPECT_EQ((*d)["version"], 3);
  ASSERT_EQ((*d)["diagnostics"].size(), 1u);  // "begin: br start": start is gone
  EXPECT_EQ(line_of((*d)["diagnostics"][0]), 0);
  for (const json& m : c.pending()) ADD_FAILURE() << "also received " << m.dump();
}

// A source of about `lines` lines of functions with labels, local loops and
// uses of a block symbol, that assembles: the outline of 10,000 of them
// (4,000 symbols) takes a while.
std::string long_source(int lines) {
  std::string s = "size = 16\n";
  char line[160];
  for (int f = 0; f * 5 < lines; ++f) {
    std::snprintf(line, sizeof line,
                  "f%d:  add size, f%d, f%d\n_loop:  br _loop\n  dc.w f%d, _loop\n; f%d\n", f, f, f,
                  f, f);
    s += line;
    std::snprintf(line, sizeof line, f % 50 == 0 ? "  dc.w size ; %d\n" : "  bne f%d\n", f);
    s += line;
  }
  return s;
}

// A request the client cancels is answered with RequestCancelled, whether it
// waited for its analysis or not; the server goes on serving.
TEST(LspServer, CancelledRequestsAreAnsweredAsCancelled) {
  TempDir dir;
  Client c(dir.path());
  c.start({{"debounce", 60000}});
  c.open(kUri, long_source(10000));
  auto outline_then_cancel = [&](int id) {
    return Client::frame({{"jsonrpc", "2.0"},
                          {"id", id},
                          {"method", "textDocument/documentSymbol"},
                          {"params", {{"textDocument", {{"uri", kUri}}}}}}) +
           Client::frame(
               {{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", {{"id", id}}}});
  };
  // The first waits for the analysis that it starts; the second finds it.
  for (int id : {101, 102}) {
    SCOPED_TRACE(id);
    c.send_raw(outline_then_cancel(id));
    json r = c.response(id);
    EXPECT_EQ(r["error"]["code"], -32800) << r.dump().substr(0, 200);
    EXPECT_FALSE(r.contains("result"));
  }
  // A cancellation of a request already answered, or never sent, is dropped.
  json r = c.request("textDocument/hover", Client::at(kUri, 0, 1));
  EXPECT_TRUE(r["result"].is_object());
  c.notify("$/cancelRequest", {{"id", r["id"]}});
  c.notify("$/cancelRequest", {{"id", "nothing"}});
  EXPECT_TRUE(c.request("textDocument/hover", Client::at(kUri, 0, 1))["result"].is_object());
  EXPECT_TRUE(c.request("shutdown")["result"].is_null());
  std::vector<json> rest = c.pending();
  rest.erase(std::remove_if(rest.begin(), rest.end(),
                            [](const json& m) {
                              return m.value("method", "") == "textDocument/publishDiagnostics";
                            }),
             rest.end());
  for (const json& m : rest) ADD_FAILURE() << "also received " << m.dump().substr(0, 200);
}

// The outlines of a long source do not hold up a hover sent after them: the
// hover is answered before most of them (in the order they came it would
// be answered last).
TEST(LspServer, AShortRequestOvertakesALongOne) {
  TempDir dir;
  Client c(dir.path());
  c.start();
  c.open(kUri, long_source(10000));
  auto d = c.diagnostics(kUri);
  ASSERT_TRUE(d);
  ASSERT_TRUE((*d)["diagnostics"].empty()) << (*d).dump();  // all of it in the outline
  constexpr int kOutlines = 8;
  std::string bytes;
  for (int id = 1; id <= kOutlines; ++id)
    bytes += Client::frame({{"jsonrpc", "2.0"},
                            {"id", 200 + id},
                            {"method", "textDocument/documentSymbol"},
                            {"params", {{"textDocument", {{"uri", kUri}}}}}});
  bytes += Client::frame({{"jsonrpc", "2.0"},
                          {"id", 300},
                          {"method", "textDocument/hover"},
                          {"params", Client::at(kUri, 0, 1)}});
  c.send_raw(bytes);
  std::vector<int> order;
  for (int i = 0; i <= kOutlines; ++i) {
    auto m = c.wait_for([](const json& x) { return x.contains("id") && !x.contains("method"); });
    ASSERT_TRUE(m);
    EXPECT_TRUE((*m).contains("result"));
    order.push_back((*m)["id"].get<int>());
  }
  const auto hover = std::find(order.begin(), order.end(), 300) - order.begin();
  EXPECT_LT(hover, kOutlines / 2) << "the hover came as answer " << hover + 1;
}

}  // namespace
}  // namespace orvik::test
