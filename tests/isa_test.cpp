// The table of statement names (src/isa.hpp) held against the assembler:
// each name is a statement, each instruction gives the words the table says,
// each operand's range, sites and count are those the table gives; and held
// against the other places that name the statements: the documentation, the
// playground's highlighter, the fuzz dictionary and the snippets. (The
// editors' tests hold the TextMate grammar and the Vim syntax against it.)
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "isa.hpp"
#include "support.hpp"
#include "tool.hpp"

namespace orvik::test {
namespace {

struct Outcome {
  int site;
  std::string bin;
};

Outcome run(const std::string& source) {
  ToolInput in;
  in.source = source;
  const ToolResult r = assemble_in_memory(in);
  for (const ToolFile& f : r.files)
    if (f.name == "prog.bin") return {r.site, f.bytes};
  return {r.site, ""};
}

// A source with `m` as its statement and `operands` behind it; a
// conditional stands in a block of its own.
std::string source_of(const Mnemonic& m, const std::string& operands) {
  std::string stmt = " ";
  stmt += m.name;
  if (!operands.empty()) stmt += " " + operands;
  switch (m.op) {
    case Op::If: return stmt + "\n endif\n";
    case Op::Else: return " if 1\n" + stmt + "\n endif\n";
    case Op::Endif: return " if 1\n" + stmt + "\n";
    default: return stmt + "\n";
  }
}

// The operands of `m`, each 1 but the one at `at`, which is `value`.
std::string operands_with(const Mnemonic& m, int at, const std::string& value) {
  std::string s;
  for (int i = 0; i < m.operands; ++i) {
    if (i > 0) s += ',';
    s += i == at ? value : std::string("1");
  }
  return s;
}

std::set<std::string> names_where(bool (*keep)(const Mnemonic&)) {
  std::set<std::string> out;
  for (const Mnemonic& m : mnemonics())
    if (keep(m)) out.insert(std::string(m.name));
  return out;
}

std::set<std::string> all_names() {
  return names_where([](const Mnemonic&) { return true; });
}

TEST(Isa, LooksNamesUpWithCapitalsFolded) {
  ASSERT_NE(find_mnemonic("ADD"), nullptr);
  EXPECT_EQ(find_mnemonic("ADD")->op, Op::Add);
  EXPECT_EQ(find_mnemonic("Dc.Bw")->op, Op::DcBw);
  EXPECT_EQ(find_mnemonic("label_block")->kind, MnemonicKind::kScope);
  for (const char* none : {"adds", "dc", "dc.x", "", "ad", "@"})
    EXPECT_EQ(find_mnemonic(none), nullptr) << none;
  EXPECT_EQ(encoding_text(mnemonic(Op::And)), "three words: b, a+$8000, c+$8000");
  EXPECT_EQ(encoding_text(mnemonic(Op::Bne)), "one word: target+$8000");
}

// Every name is a statement, in capitals too, and takes as many operands as
// the table gives: one more is "Zu viele Operanden".
TEST(Isa, EveryNameIsAStatementWithItsOperands) {
  for (const Mnemonic& m : mnemonics()) {
    SCOPED_TRACE(std::string(m.name));
    const std::string ops = operands_with(m, -1, "");
    EXPECT_EQ(run(source_of(m, ops)).site, 0) << source_of(m, ops);
    std::string upper = source_of(m, ops);
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    EXPECT_EQ(run(upper).site, 0) << upper;
    if (!m.list) {
      EXPECT_EQ(run(source_of(m, ops + (ops.empty() ? "1" : ",1"))).site, 78);
    }
  }
}

TEST(Isa, InstructionsAssembleIntoTheWordsOfTheTable) {
  const uint32_t values[] = {0x0111, 0x0222, 0x7333};
  for (const Mnemonic& m : mnemonics()) {
    if (m.kind != MnemonicKind::kInstruction) continue;
    SCOPED_TRACE(std::string(m.name));
    std::string ops, expected;
    for (int i = 0; i < m.operands; ++i) {
      if (i > 0) ops += ',';
      ops += std::to_string(values[i]);
    }
    for (int i = 0; i < m.code_words; ++i) {
      const uint32_t w = values[m.code[i].operand] | (m.code[i].bit15 ? 0x8000u : 0u);
      expected += static_cast<char>(w >> 8);
      expected += static_cast<char>(w & 0xff);
    }
    const Outcome r = run(source_of(m, ops));
    EXPECT_EQ(r.site, 0);
    EXPECT_EQ(hex_bytes(r.bin), hex_bytes(expected));
  }
}

// Each operand's range, both ends and one past each, and the sites of an
// operand left out, a string left open and a value not yet known in pass 1.
TEST(Isa, OperandsStopWithTheSitesOfTheTable) {
  int checked = 0;
  for (const Mnemonic& m : mnemonics()) {
    for (int i = 0; i < m.operands; ++i) {
      const OperandSpec& o = m.operand[i];
      SCOPED_TRACE(std::string(m.name) + " " + std::string(o.name));
      auto site = [&](const std::string& value, const std::string& after = "") {
        return run(source_of(m, operands_with(m, i, value)) + after).site;
      };
      if (o.range_site != 0) {
        EXPECT_EQ(site(std::to_string(o.min)), 0);
        EXPECT_EQ(site(std::to_string(o.max)), 0);
        EXPECT_EQ(site(std::to_string(o.min - 1)), o.range_site);
        EXPECT_EQ(site(std::to_string(o.max + 1)), o.range_site);
        ++checked;
      }
      if (m.missing_site != 0 && !o.optional) {
        EXPECT_EQ(site(""), m.missing_site);
      }
      if (o.strings) {
        EXPECT_EQ(site("'a,b'"), 0);
        EXPECT_EQ(site("'ab"), o.string_site);
      }
      if (o.first_pass_site != 0) {
        EXPECT_EQ(site("later", "later = 2\n"), o.first_pass_site);
      }
    }
  }
  EXPECT_GT(checked, 5);
}

// A data directive emits value_bytes for each value and each character of a
// string, and dc.b pads to a whole word.
TEST(Isa, DataDirectivesTakeTheirBytesForEachValue) {
  for (const Mnemonic& m : mnemonics()) {
    if (m.kind != MnemonicKind::kData) continue;
    SCOPED_TRACE(std::string(m.name));
    const bool strings = m.operand[0].strings;
    const std::size_t values = strings ? 3 : 2;
    const Outcome r = run(source_of(m, strings ? "1,'ab'" : "1,2"));
    EXPECT_EQ(r.site, 0);
    EXPECT_EQ(r.bin.size(), (values * m.value_bytes + 1) / 2 * 2);
  }
}

// --- The places that name the statements -----------------------------------

const std::string kTop = ORVIK_SOURCE_DIR "/";

std::set<std::string> matches(const std::string& text, const std::string& pattern) {
  std::set<std::string> out;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it)
    out.insert((*it)[1].str());
  return out;
}

// The text of the first match's group 1, or "".
std::string first_group(const std::string& text, const std::string& pattern) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : "";
}

TEST(IsaAgreement, TheLanguageDocumentDescribesEveryNameAndEncoding) {
  const std::string doc = read_file(kTop + "docs/language.md");
  for (const std::string& name : all_names())
    EXPECT_NE(doc.find("`" + name + "`"), std::string::npos) << name;
  // "| `nadd a,b,c` | a | b | c+8000 |": the words as the table gives them.
  const std::regex row(
      R"(\| `([a-z]+) a,b,c` \| ([abc](?:\+8000)?) \| ([abc](?:\+8000)?) \| ([abc](?:\+8000)?) \|)");
  std::set<std::string> rows;
  for (auto it = std::sregex_iterator(doc.begin(), doc.end(), row); it != std::sregex_iterator();
       ++it) {
    const std::smatch& r = *it;
    const Mnemonic* m = find_mnemonic(r[1].str());
    ASSERT_NE(m, nullptr) << r[0];
    rows.insert(r[1].str());
    ASSERT_EQ(m->code_words, 3) << r[0];
    for (int i = 0; i < 3; ++i) {
      const CodeWord& w = m->code[i];
      EXPECT_EQ(r[i + 2].str(), std::string(m->operand[w.operand].name) + (w.bit15 ? "+8000" : ""))
          << r[0];
    }
  }
  EXPECT_EQ(rows, names_where([](const Mnemonic& m) { return m.operands == 3; }));
}

TEST(IsaAgreement, TheMessagesListTheKnownNames) {
  const std::string doc = read_file(kTop + "docs/messages.md");
  const std::string list = first_group(doc, R"(The known names are ([^(]*)\(see)");
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(matches(list, "`([^`]+)`"), all_names());
}

// The page's highlighter takes its names from the core's table when the page
// is built (web/build.mjs): it names none of its own.
TEST(IsaAgreement, ThePlaygroundTakesTheNamesFromTheTable) {
  const std::string js = read_file(kTop + "web/src/lang.js");
  EXPECT_NE(js.find("new Set(ORVIK_INSTRUCTIONS)"), std::string::npos);
  EXPECT_NE(js.find("new Set(ORVIK_DIRECTIVES)"), std::string::npos);
  for (const std::string& name : all_names())
    EXPECT_EQ(js.find("'" + name + "'"), std::string::npos) << name;
}

TEST(IsaAgreement, TheFuzzDictionaryAndTheSnippetsNameThem) {
  const std::set<std::string> dict = matches(read_file(kTop + "fuzz/orvik.dict"), "\n\"([^\"]*)\"");
  for (const std::string& name : all_names()) EXPECT_TRUE(dict.count(name)) << name;
  const std::string snippets = read_file(kTop + "editors/vscode/snippets/orvik.json");
  const std::string choice = first_group(snippets, R"(\$\{1\|([a-z,]*)\|\}\\t\$\{2:a\},)");
  EXPECT_EQ(matches(choice, "([a-z]+)"),
            names_where([](const Mnemonic& m) { return m.operands == 3; }));
}

}  // namespace
}  // namespace orvik::test
