// The users' documentation in docs/ kept true: every example in it is
// assembled again and must give the output shown, every site of the program
// (the table of sites) is described in docs/messages.md with its text, and the
// example line of each site stops with that site.
//
// An example is a fenced block tagged `mac` (the source; `mac crlf` for CR LF
// line ends), optionally followed by an `org` block (the template mem.org),
// and then by result blocks: `lst` (the list file), `bin` (the BIN file as hex
// bytes), `words` (the same as 16-bit words), `mem` (mem.mem, shown with LF
// line ends), `sch` (mem.sch), `console` (everything written to the console)
// and `msg` (the message line the run ends with; without one the run must end
// with "Normales Ende"). In docs/messages.md, a heading "### <site> : <text>"
// describes one site and a line "- Example: `<source>`" below it is a source
// line that stops with that site; a table row "| x | <site> | `<source>` |"
// does the same for the sites of a heading "### <first> to <last> : <text>".
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.hpp"
#include "support.hpp"

namespace orvik::test {
namespace {

const std::string kDocs = ORVIK_SOURCE_DIR "/docs/";

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// ---------------------------------------------------------------------------
// Markdown: fenced blocks, examples, headings

struct Block {
  std::string tag;                 // first word of the info string
  std::vector<std::string> attrs;  // the other words
  std::vector<std::string> lines;
  int line = 0;  // line of the opening fence, for messages
  std::string text() const {
    std::string t;
    for (const std::string& l : lines) t += l + "\n";
    return t;
  }
  bool has(const std::string& a) const {
    for (const std::string& x : attrs)
      if (x == a) return true;
    return false;
  }
};

std::vector<Block> fenced_blocks(const std::vector<std::string>& lines) {
  std::vector<Block> blocks;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("```", 0) != 0) continue;
    Block b;
    b.line = static_cast<int>(i + 1);
    std::istringstream info(lines[i].substr(3));
    info >> b.tag;
    for (std::string a; info >> a;) b.attrs.push_back(a);
    for (++i; i < lines.size() && lines[i].rfind("```", 0) != 0; ++i) b.lines.push_back(lines[i]);
    blocks.push_back(b);
  }
  return blocks;
}

const std::set<std::string> kResultTags = {"lst", "bin", "words", "mem", "sch", "console", "msg"};

struct Example {
  std::string doc;
  Block source;
  std::string org;  // the template; empty when none is given
  bool vhdl = false;
  std::vector<Block> results;
  std::string where() const { return doc + ":" + std::to_string(source.line); }
};

// The examples of one document. A result block that follows no source is a
// fault of the document.
std::vector<Example> examples_of(const std::string& doc) {
  std::vector<Example> examples;
  bool open = false;
  for (const Block& b : fenced_blocks(split_lines(read_file(kDocs + doc)))) {
    if (b.tag == "mac") {
      examples.push_back({doc, b, "", false, {}});
      open = true;
    } else if (b.tag == "org" && open) {
      examples.back().org = b.text();
      examples.back().vhdl = b.has("vhdl");
    } else if (kResultTags.count(b.tag)) {
      if (!open)
        ADD_FAILURE() << doc << ":" << b.line << ": a `" << b.tag << "` block without a source";
      else
        examples.back().results.push_back(b);
    } else {
      open = false;
    }
  }
  return examples;
}

std::string source_of(const Block& b) {
  const std::string eol = b.has("crlf") ? "\r\n" : "\n";
  std::string s;
  for (const std::string& l : b.lines) s += l + eol;
  return s;
}

std::vector<std::string> tokens(const std::string& s) {
  std::vector<std::string> t;
  std::istringstream in(s);
  for (std::string w; in >> w;) t.push_back(w);
  return t;
}

std::string hex_words(const std::string& bin) {
  std::string bytes = hex_bytes(bin);
  std::string out;
  std::vector<std::string> b = tokens(bytes);
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
    if (!out.empty()) out += ' ';
    out += b[i] + b[i + 1];
  }
  if (b.size() % 2) out += " (odd length)";
  return out;
}

MemRun run_example(const Example& e) {
  MemRun r(source_of(e.source));
  r.fs.files["mem.org"] = e.org;
  r.run();
  return r;
}

void check_example(const Example& e) {
  SCOPED_TRACE(e.where());
  ASSERT_FALSE(e.results.empty()) << "an example without any result block";
  MemRun r = run_example(e);
  bool has_msg = false;
  for (const Block& b : e.results) {
    SCOPED_TRACE("`" + b.tag + "` block at line " + std::to_string(b.line));
    const std::string want = b.text();
    if (b.tag == "lst") {
      std::string lst = r.lst();
      if (lst.empty() || lst.back() != '\n') lst += '\n';
      EXPECT_EQ(lst, want);
    } else if (b.tag == "bin") {
      EXPECT_EQ(tokens(hex_bytes(r.bin())), tokens(want));
    } else if (b.tag == "words") {
      EXPECT_EQ(tokens(hex_words(r.bin())), tokens(want));
    } else if (b.tag == "mem") {
      const std::string mem = r.file("mem.mem");
      std::string lf;
      for (std::size_t i = 0; i < mem.size(); ++i) {
        if (mem[i] == '\r' && i + 1 < mem.size() && mem[i + 1] == '\n') continue;
        EXPECT_NE(mem[i], '\r') << "a CR without LF at byte " << i;
        if (mem[i] == '\n') {
          EXPECT_TRUE(i > 0 && mem[i - 1] == '\r') << "an LF without CR at byte " << i;
        }
        lf += mem[i];
      }
      EXPECT_EQ(lf, want);
    } else if (b.tag == "sch") {
      EXPECT_EQ(r.file("mem.sch"), want);
    } else if (b.tag == "console") {
      EXPECT_EQ(r.con.out, want);
    } else if (b.tag == "msg") {
      has_msg = true;
      ASSERT_EQ(b.lines.size(), 1u);
      const std::string& out = r.con.out;
      const std::string line = "\n\n" + want;
      EXPECT_TRUE(out.size() >= line.size() &&
                  out.compare(out.size() - line.size(), line.size(), line) == 0)
          << "the run ended with: "
          << out.substr(out.rfind("\n\n") == std::string::npos ? 0 : out.rfind("\n\n"));
    }
  }
  if (!has_msg) {
    EXPECT_EQ(r.result.site, 0) << "the run stopped with site " << r.result.site << " in line "
                                << r.result.line << ", and the example shows no message";
  }
}

class DocExamples : public ::testing::TestWithParam<std::string> {};

TEST_P(DocExamples, EveryExampleGivesTheOutputShown) {
  std::vector<Example> examples = examples_of(GetParam());
  ASSERT_FALSE(examples.empty());
  for (const Example& e : examples) check_example(e);
}

INSTANTIATE_TEST_SUITE_P(Docs, DocExamples,
                         ::testing::Values("language.md", "messages.md", "files.md"),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                           std::string n = p.param.substr(0, p.param.find('.'));
                           n[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(n[0])));
                           return n;
                         });

// ---------------------------------------------------------------------------
// Links between the documents: every link into language.md, messages.md or
// files.md names a heading that exists (anchors as the usual Markdown
// renderers make them).

std::string anchor_of(const std::string& heading) {
  std::string a;
  for (unsigned char c : heading) {
    if (std::isalnum(c) || c == '_' || c == '-')
      a += static_cast<char>(std::tolower(c));
    else if (c == ' ')
      a += '-';
  }
  return a;
}

std::set<std::string> anchors_of(const std::string& doc) {
  std::set<std::string> anchors;
  bool in_block = false;
  for (const std::string& l : split_lines(read_file(kDocs + doc))) {
    if (l.rfind("```", 0) == 0) in_block = !in_block;
    if (in_block || l.empty() || l[0] != '#') continue;
    anchors.insert(anchor_of(l.substr(l.find(' ') + 1)));
  }
  return anchors;
}

TEST(DocLinks, EveryLinkBetweenTheDocumentsFindsItsHeading) {
  const std::vector<std::string> docs = {"language.md", "messages.md", "files.md", "editors.md"};
  std::map<std::string, std::set<std::string>> anchors;
  for (const std::string& d : docs) anchors[d] = anchors_of(d);
  const std::regex link(R"(\]\(([a-z]+\.md)?(#[^)]*)?\))");
  for (const std::string& d : docs) {
    const std::string text = read_file(kDocs + d);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), link);
         it != std::sregex_iterator(); ++it) {
      const std::string target = (*it)[1].matched ? (*it)[1].str() : d;
      if (!anchors.count(target)) continue;  // a document of its own (formats.md)
      if (!(*it)[2].matched) continue;
      const std::string anchor = (*it)[2].str().substr(1);
      EXPECT_TRUE(anchors[target].count(anchor))
          << d << ": no heading for " << target << "#" << anchor;
    }
  }
}

TEST(DocLinks, ReadmeLinksTheDocumentsAfterItsQuickStart) {
  const std::string readme = read_file(ORVIK_SOURCE_DIR "/README.md");
  const std::size_t quick = readme.find("\n## Quick start\n");
  const std::size_t docs = readme.find("\n## Documentation\n");
  ASSERT_NE(quick, std::string::npos);
  ASSERT_NE(docs, std::string::npos);
  EXPECT_EQ(readme.find("\n## "), quick) << "Quick start is the first section";
  for (const char* d : {"docs/language.md", "docs/messages.md", "docs/files.md", "docs/formats.md",
                        "docs/editors.md"})
    EXPECT_NE(readme.find(std::string("](") + d + ")", docs), std::string::npos) << d;
}

// ---------------------------------------------------------------------------
// Sites: the program's against docs/messages.md

struct SiteDoc {
  std::string text;                // the message text of the heading
  std::vector<std::string> lines;  // example lines that must stop with the site
  bool has_block_example = false;  // a `mac` example whose `msg` names the site
};

// docs/messages.md by site.
std::map<int, SiteDoc> documented_sites() {
  std::map<int, SiteDoc> sites;
  const std::regex heading(R"(^### (\d+)(?: to (\d+))? : (.+)$)");
  const std::regex example(R"(^- Example: `(.+)`$)");
  const std::regex row(R"(^\| \w+ \| (\d+) \| `(.+)` \|$)");
  const std::regex msg(R"(^(\d+) : )");
  int first = -1, last = -1;
  bool in_block = false;
  std::string tag;
  for (const std::string& l : split_lines(read_file(kDocs + "messages.md"))) {
    std::smatch m;
    if (l.rfind("```", 0) == 0) {
      in_block = !in_block;
      tag = in_block ? l.substr(3) : "";
      continue;
    }
    if (in_block) {
      if (tag == "msg" && std::regex_search(l, m, msg) && first >= 0 && std::stoi(m[1]) >= first &&
          std::stoi(m[1]) <= last)
        sites[std::stoi(m[1])].has_block_example = true;
      continue;
    }
    if (std::regex_match(l, m, heading)) {
      first = std::stoi(m[1]);
      last = m[2].matched ? std::stoi(m[2]) : first;
      for (int s = first; s <= last; ++s) {
        EXPECT_FALSE(sites.count(s) && !sites[s].text.empty())
            << "site " << s << " described twice";
        sites[s].text = m[3];
      }
    } else if (l.rfind("## ", 0) == 0) {
      first = last = -1;
    } else if (std::regex_match(l, m, example)) {
      EXPECT_EQ(first, last) << "an example under a heading of several sites: " << l;
      if (first >= 0) sites[first].lines.push_back(m[1]);
    } else if (std::regex_match(l, m, row) && first >= 0) {
      int s = std::stoi(m[1]);
      EXPECT_TRUE(s >= first && s <= last) << l;
      sites[s].lines.push_back(m[2]);
    }
  }
  return sites;
}

// The program's sites are the table of sites. Those caused by a condition of
// the files or a full table messages.md explains without a source line, and
// the tests below bring each one about; an internal check has no example.
bool explained(const SiteInfo& s) { return s.cause == Cause::File || s.cause == Cause::Capacity; }

TEST(DocMessages, EveryProgramSiteIsDescribedAndNoOther) {
  const std::map<int, SiteDoc> docs = documented_sites();
  for (const SiteInfo& s : sites())
    EXPECT_TRUE(docs.count(s.site)) << "site " << s.site << " is not in docs/messages.md";
  for (const auto& [site, d] : docs)
    EXPECT_NE(site_info(site), nullptr)
        << "docs/messages.md describes site " << site << ", which the program does not have";
}

TEST(DocMessages, HeadingsGiveTheSitesTexts) {
  for (const auto& [site, d] : documented_sites()) {
    const SiteInfo* s = site_info(site);
    if (s == nullptr) continue;  // the test above tells
    EXPECT_EQ(d.text, meld[s->message]) << "site " << site;
  }
}

TEST(DocMessages, EveryExampleLineStopsWithItsSite) {
  for (const auto& [site, d] : documented_sites()) {
    SCOPED_TRACE("site " + std::to_string(site));
    const SiteInfo* s = site_info(site);
    if (s == nullptr) continue;
    if (explained(*s) || s->cause == Cause::Internal) {
      EXPECT_TRUE(d.lines.empty() && !d.has_block_example);
      continue;
    }
    EXPECT_TRUE(!d.lines.empty() || d.has_block_example) << "site " << site << " has no example";
    for (const std::string& line : d.lines) {
      SCOPED_TRACE(line);
      MemRun r = assemble(line + "\n");
      EXPECT_EQ(r.result.site, site);
      EXPECT_EQ(r.tail().substr(r.tail().rfind("\n\n")),
                message_line(site, d.text.c_str(), r.result.line));
    }
  }
}

// ---------------------------------------------------------------------------
// The sites that messages.md explains without a source line

// A run whose template fills a placeholder, so that mem.sch has bytes to lose.
MemRun files_run(const std::string& source) {
  MemRun r(source);
  r.fs.files["mem.org"] = "?0000";
  return r;
}

std::string documented_text(int site) { return documented_sites()[site].text; }

void expect_stop(const MemRun& r, int site, int line) {
  EXPECT_EQ(r.result.site, site);
  EXPECT_EQ(r.result.line, line);
  EXPECT_EQ(r.con.out.substr(r.con.out.rfind("\n\n")),
            message_line(site, documented_text(site).c_str(), line));
}

const char kTwoLines[] = "        dc.w $1234\n        dc.w 5\n";

TEST(DocMessages, SourceFileSites) {
  {
    MemRun r = files_run(kTwoLines);
    r.fs.files.erase("t.mac");
    r.run();
    expect_stop(r, 1, 1);
    EXPECT_EQ(r.fs.files.size(), 1u) << "no file but mem.org";
  }
  {
    // The name typed is cut to 8 characters.
    MemRun r = files_run(kTwoLines);
    r.con.in = "program12\n";
    r.fs.files["program1.mac"] = kTwoLines;
    r.run();
    EXPECT_EQ(r.result.site, 0);
    EXPECT_TRUE(r.fs.has("program1.bin"));
  }
  {
    MemRun r = files_run(kTwoLines);
    r.fs.fail_reads["t.mac"] = 1;  // the second opening, for pass 2
    r.run();
    expect_stop(r, 2, 3);
  }
}

TEST(DocMessages, ListAndBinFileSites) {
  {
    MemRun r = files_run(kTwoLines);
    r.fs.locked.insert("t.lst");
    r.run();
    expect_stop(r, 3, 3);
    EXPECT_FALSE(r.fs.has("t.bin"));
  }
  {
    MemRun r = files_run(kTwoLines);
    r.fs.locked.insert("t.bin");
    r.run();
    expect_stop(r, 4, 3);
    EXPECT_EQ(r.file("t.lst"), "");
  }
}

TEST(DocMessages, MemoryFileSites) {
  const std::string mem = "@0000\r\n1234\r\n0005\r\n";
  {
    MemRun r = files_run(kTwoLines);
    r.fs.fail_reads["t.bin"] = 0;
    r.run();
    expect_stop(r, 80, 3);
    EXPECT_EQ(r.file("t.bin"), std::string("\x12\x34\x00\x05", 4));
    EXPECT_FALSE(r.fs.has("mem.mem") || r.fs.has("mem.sch"));
  }
  {
    MemRun r = files_run(kTwoLines);
    r.fs.locked.insert("mem.mem");
    r.run();
    expect_stop(r, 81, 3);
    EXPECT_EQ(r.file("t.bin"), std::string("\x12\x34\x00\x05", 4));
    EXPECT_NE(r.file("t.lst").find("dc.w 5"), std::string::npos);
  }
  {
    MemRun r = files_run(kTwoLines);
    r.fs.files.erase("mem.org");
    r.run();
    expect_stop(r, 82, 3);
    EXPECT_EQ(r.file("mem.mem"), mem);
    EXPECT_FALSE(r.fs.has("mem.sch"));
  }
  {
    // An empty template is enough.
    MemRun r = files_run(kTwoLines);
    r.fs.files["mem.org"] = "";
    r.run();
    EXPECT_EQ(r.result.site, 0);
    EXPECT_EQ(r.file("mem.sch"), "");
  }
  {
    MemRun r = files_run(kTwoLines);
    r.fs.locked.insert("mem.sch");
    r.run();
    expect_stop(r, 83, 3);
    EXPECT_EQ(r.file("mem.mem"), mem);
  }
}

TEST(DocMessages, LostWritesStopAtTheFirstFileInTheirOrder) {
  const std::string mem = "@0000\r\n1234\r\n0005\r\n";
  for (const char* name : {"t.bin", "t.lst", "mem.mem", "mem.sch"}) {
    SCOPED_TRACE(name);
    MemRun r = files_run(kTwoLines);
    r.fs.fail_at[name] = 1;
    r.run();
    expect_stop(r, 41, 3);
    const std::string n = name;
    // The files finished before it are complete; no later one is written.
    if (n != "t.bin") {
      EXPECT_EQ(r.file("t.bin"), std::string("\x12\x34\x00\x05", 4));
    }
    if (n == "mem.mem" || n == "mem.sch") {
      EXPECT_NE(r.file("t.lst").find("dc.w 5"), std::string::npos);
    }
    if (n == "mem.sch") {
      EXPECT_EQ(r.file("mem.mem"), mem);
    }
    if (n == "t.bin" || n == "t.lst") {
      EXPECT_FALSE(r.fs.has("mem.mem"));
    }
    if (n != "mem.sch") {
      EXPECT_FALSE(r.fs.has("mem.sch"));
    }
  }
}

// 4999 symbols fit beside @ and @@; the next entry, symbol or label block,
// does not.
TEST(DocMessages, FullSymbolTableSites) {
  std::string labels;
  for (int i = 1; i <= 4999; ++i) {
    labels += 'l';
    labels += std::to_string(i);
    labels += ":\n";
  }
  {
    MemRun r = files_run(labels + "last:\n");
    r.run();
    expect_stop(r, 77, 5000);
  }
  {
    MemRun r = files_run(labels + "        label_block\n");
    r.run();
    expect_stop(r, 53, 5000);
  }
  {
    MemRun r = files_run(labels);
    r.run();
    EXPECT_EQ(r.result.site, 0);
  }
  {
    // Names of 150 characters: 40000 bytes hold 264 of them after @ and @@.
    std::string longs;
    for (int i = 0; i < 300; ++i) {
      const std::string n = std::to_string(1000 + i);
      longs += 'n';
      longs += n;
      longs.append(149 - n.size(), 'x');
      longs += ":\n";
    }
    MemRun r = files_run(longs);
    r.run();
    EXPECT_EQ(r.result.site, 76);
    EXPECT_EQ(r.con.out.substr(r.con.out.rfind("\n\n")),
              message_line(76, documented_text(76).c_str(), r.result.line));
  }
}

// ---------------------------------------------------------------------------
// The real program, as the documents describe running it

TEST(DocRunning, TheTypedNameEndsAtAFullStop) {
  MemRun r("        dc.w 1\n", "prog.mac\n", "prog.mac");
  r.run();
  EXPECT_EQ(r.result.site, 0);
  EXPECT_NE(r.file("prog.bin"), "<missing>");
}

TEST(DocRunning, DialogueEndsWithStatusZeroAndCommandLineReportsTheError) {
  TempDir dir;
  dir.write("p.mac", "x: x:\n");
  dir.write("mem.org", "");
  ProcResult dialogue = run_orvik(dir, {}, "p\n");
  EXPECT_EQ(dialogue.status, 0);
  EXPECT_NE(dialogue.out.find(message_line(75, "Label doppelt definiert", 1)), std::string::npos);
  ProcResult cli = run_orvik(dir, {"p.mac"}, "");
  EXPECT_EQ(cli.status, 1);
  EXPECT_NE(cli.out.find(message_line(75, "Label doppelt definiert", 1)), std::string::npos);
  EXPECT_TRUE(cli.err.starts_with("p.mac:1:4: error: Label doppelt definiert [75]\n")) << cli.err;
}

// ---------------------------------------------------------------------------
// The HDL examples of docs/files.md, with the simulators when they are
// installed

std::string find_tool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string d; std::getline(dirs, d, ':');) {
    std::filesystem::path p = std::filesystem::path(d) / name;
    if (!d.empty() && std::filesystem::exists(p)) return p.string();
  }
  return "";
}

// The fenced block tagged `tag` in files.md (the first one).
Block files_block(const std::string& tag) {
  for (const Block& b : fenced_blocks(split_lines(read_file(kDocs + "files.md"))))
    if (b.tag == tag) return b;
  ADD_FAILURE() << "no `" << tag << "` block in files.md";
  return {};
}

TEST(DocHdl, TheVhdlTemplateFillsIntoARomOfTheProgramsWords) {
  const std::string ghdl = find_tool("ghdl");
  if (ghdl.empty()) GTEST_SKIP() << "ghdl is not installed";
  const Example* vhdl = nullptr;
  std::vector<Example> examples = examples_of("files.md");
  for (const Example& e : examples)
    if (e.vhdl) vhdl = &e;
  ASSERT_NE(vhdl, nullptr);
  MemRun r = run_example(*vhdl);
  ASSERT_EQ(r.result.site, 0);
  TempDir dir;
  dir.write("rom.vhd", r.file("mem.sch"));
  dir.write(
      "tb.vhd",
      "library ieee;\nuse ieee.std_logic_1164.all;\nuse ieee.numeric_std.all;\n"
      "entity tb is end;\narchitecture t of tb is\n"
      "  signal clk : std_logic := '0';\n"
      "  signal addr : unsigned(7 downto 0) := (others => '0');\n"
      "  signal data : std_logic_vector(15 downto 0);\n"
      "begin\n  u: entity work.rom port map (clk, addr, data);\n"
      "  process begin\n    for a in 0 to 3 loop\n"
      "      addr <= to_unsigned(a, 8); wait for 1 ns; clk <= '1'; wait for 1 ns; clk <= '0';\n"
      "      wait for 1 ns;\n"
      "      report \"word=\" & integer'image(to_integer(unsigned(data)));\n"
      "    end loop;\n    wait;\n  end process;\nend;\n");
  ASSERT_EQ(run_program(ghdl, dir.path(), {"-a", "rom.vhd", "tb.vhd"}, "").status, 0);
  ASSERT_EQ(run_program(ghdl, dir.path(), {"-e", "tb"}, "").status, 0);
  ProcResult sim = run_program(ghdl, dir.path(), {"-r", "tb"}, "");
  std::vector<std::string> got;
  const std::regex word(R"(word=(\d+))");
  for (auto it = std::sregex_iterator(sim.out.begin(), sim.out.end(), word);
       it != std::sregex_iterator(); ++it)
    got.push_back((*it)[1]);
  for (auto it = std::sregex_iterator(sim.err.begin(), sim.err.end(), word);
       it != std::sregex_iterator(); ++it)
    got.push_back((*it)[1]);
  // The words of the BIN file, and 0 behind them.
  std::vector<std::string> want;
  const std::string bin = r.bin();
  for (std::size_t i = 0; i < 4; ++i)
    want.push_back(std::to_string(2 * i + 1 < bin.size()
                                      ? static_cast<unsigned char>(bin[2 * i]) * 256 +
                                            static_cast<unsigned char>(bin[2 * i + 1])
                                      : 0));
  EXPECT_EQ(got, want) << sim.out << sim.err;
}

TEST(DocHdl, TheVerilogMemoryReadsMemMem) {
  const std::string iverilog = find_tool("iverilog");
  const std::string vvp = find_tool("vvp");
  if (iverilog.empty() || vvp.empty()) GTEST_SKIP() << "iverilog is not installed";
  MemRun r = assemble("        dc.w $1234, $abcd, 7\n");
  ASSERT_EQ(r.result.site, 0);
  TempDir dir;
  dir.write("mem.mem", r.file("mem.mem"));
  dir.write("rom.v", files_block("verilog").text());
  dir.write(
      "tb.v",
      "module tb;\n  reg clk = 0; reg [14:0] addr = 0; wire [15:0] data;\n"
      "  rom u(.clk(clk), .addr(addr), .data(data));\n  integer i;\n"
      "  initial for (i = 0; i < 4; i = i + 1) begin\n"
      "    addr = i; #1 clk = 1; #1 clk = 0; $display(\"word=%h\", data);\n  end\nendmodule\n");
  ASSERT_EQ(run_program(iverilog, dir.path(), {"-o", "sim", "rom.v", "tb.v"}, "").status, 0);
  ProcResult sim = run_program(vvp, dir.path(), {"sim"}, "");
  EXPECT_NE(sim.out.find("word=1234\nword=abcd\nword=0007\nword=xxxx\n"), std::string::npos)
      << sim.out;
}

}  // namespace
}  // namespace orvik::test
