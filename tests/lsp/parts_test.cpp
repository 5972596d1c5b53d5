// The parts of the language server on their own: the lines of a text and
// their positions, the framing of messages, and the links of the
// diagnostics into docs/messages.md.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "analysis.hpp"
#include "messages.hpp"
#include "rpc.hpp"
#include "text.hpp"

namespace orvik::lsp {
namespace {

TEST(LspText, LinesEndAtLfCrLfOrCrAsTheAssemblerCountsThem) {
  const std::string text = "a\r\nbc\rd\n\n\xf0\x9f\x98\x80x";
  const LineIndex index(text);
  ASSERT_EQ(index.lines(), 5u);
  const std::size_t begin[] = {0, 3, 6, 8, 9}, end[] = {1, 5, 7, 8, 14};
  for (std::size_t l = 0; l < 5; ++l) {
    EXPECT_EQ(index.begin(l), begin[l]) << l;
    EXPECT_EQ(index.end(l), end[l]) << l;
  }
  // The emoji is two UTF-16 units and four bytes.
  EXPECT_EQ(index.offset(text, {4, 2}, Encoding::Utf16), 13u);
  EXPECT_EQ(index.offset(text, {4, 4}, Encoding::Utf8), 13u);
  EXPECT_EQ(index.column(text, 4, 13, Encoding::Utf16), 2);
  EXPECT_EQ(index.column(text, 4, 14, Encoding::Utf8), 5);
  // Past the end of a line, its end; past the last line, the end of the text.
  EXPECT_EQ(index.offset(text, {1, 99}, Encoding::Utf16), 5u);
  EXPECT_EQ(index.offset(text, {99, 0}, Encoding::Utf16), text.size());
  EXPECT_EQ(index.position(text, 6, Encoding::Utf16).line, 2);
}

std::vector<Framer::Item> frames(const std::string& bytes, std::size_t piece) {
  Framer f;
  std::vector<Framer::Item> out;
  for (std::size_t i = 0; i < bytes.size(); i += piece) {
    f.feed(bytes.data() + i, std::min(piece, bytes.size() - i));
    Framer::Item item;
    while (f.next(item)) out.push_back(item);
  }
  return out;
}

TEST(LspFramer, MessagesAndErrorsComeOutInOrderHoweverTheBytesArrive) {
  const std::string bytes =
      "Content-Length: 2\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n{}"
      "content-length:3\n\n[1]"
      "Content-Type: x\r\n\r\n"
      "Content-Length: 4x\r\n\r\n"
      "\r\nContent-Length: 1\r\n\r\n5" +
      std::string("X: ") + std::string(Framer::kHeaderLimit, 'y') + "\r\n\r\n" +
      "Content-Length: 2\r\n\r\nok";
  for (std::size_t piece : {bytes.size(), std::size_t{1}, std::size_t{7}}) {
    SCOPED_TRACE(piece);
    const auto items = frames(bytes, piece);
    ASSERT_EQ(items.size(), 7u);
    const bool error[] = {false, false, true, true, false, true, false};
    const char* text[] = {"{}", "[1]", nullptr, nullptr, "5", nullptr, "ok"};
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].error, error[i]) << i;
      if (text[i]) {
        EXPECT_EQ(items[i].text, text[i]) << i;
      }
    }
  }
  // A body past the limit is skipped without being kept.
  Framer f;
  const std::string head = "Content-Length: " + std::to_string(Framer::kBodyLimit + 1) + "\r\n\r\n";
  f.feed(head.data(), head.size());
  const std::string chunk(1 << 20, 'z');
  for (std::size_t n = 0; n <= Framer::kBodyLimit; n += chunk.size())
    f.feed(chunk.data(), std::min(chunk.size(), Framer::kBodyLimit + 1 - n));
  const std::string next = "Content-Length: 2\r\n\r\n{}";
  f.feed(next.data(), next.size());
  Framer::Item item;
  ASSERT_TRUE(f.next(item));
  EXPECT_TRUE(item.error);
  ASSERT_TRUE(f.next(item));
  EXPECT_EQ(item.text, "{}");
}

// Two Content-Length headers, the same or not, make the message a protocol
// error; the message after it is read whichever of them was right.
TEST(LspFramer, TwoLengthsDropTheMessageAndNotTheNext) {
  const std::string next = "Content-Length: 2\r\n\r\nok";
  const std::string cases[] = {
      "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}",
      "Content-Length: 2\r\ncontent-length: 30\r\n\r\n{}",
      "Content-Length: 11\r\nContent-Length: 2\r\n\r\n{\"a\":12345}",
      "Content-Length: 2\r\nContent-Length: 99999999999999999999\r\n\r\n{}",
  };
  for (const std::string& c : cases) {
    for (std::size_t piece : {std::size_t{1}, c.size() + next.size()}) {
      SCOPED_TRACE(c + " in pieces of " + std::to_string(piece));
      const auto items = frames(c + next, piece);
      ASSERT_EQ(items.size(), 2u);
      EXPECT_TRUE(items[0].error);
      EXPECT_NE(items[0].text.find("2 Content-Length headers"), std::string::npos) << items[0].text;
      EXPECT_FALSE(items[1].error);
      EXPECT_EQ(items[1].text, "ok");
    }
  }
}

// Every site's code links to its heading in docs/messages.md: the anchors are
// made from the headings as GitHub makes them (the document's own links find
// them), and each heading's text is a message of the program.
TEST(LspLinks, EverySiteLinksToItsHeadingInTheMessages) {
  std::ifstream f(std::string(ORVIK_SOURCE_DIR) + "/docs/messages.md");
  std::ostringstream s;
  s << f.rdbuf();
  const std::string doc = s.str();
  std::set<std::string> texts;
  for (int i = 0; i < kMessageCount; ++i) texts.insert(meld[i]);
  // The links the document itself makes are GitHub's anchors of its headings.
  std::set<std::string> links;
  const std::regex link(R"(\]\(#([^)]+)\))");
  for (auto it = std::sregex_iterator(doc.begin(), doc.end(), link); it != std::sregex_iterator();
       ++it)
    links.insert((*it)[1]);
  const std::regex heading(R"(^### (\d+)(?: to (\d+))? : (.+)$)");
  std::istringstream lines(doc);
  std::string line;
  int sites = 0;
  std::set<std::string> slugs;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, heading)) continue;
    const int first = std::stoi(m[1]);
    const int last = m[2].matched ? std::stoi(m[2]) : first;
    const std::string text = m[3];
    const std::string slug = heading_slug(line.substr(4));
    EXPECT_TRUE(texts.count(text)) << line;
    slugs.insert(slug);
    for (int site = first; site <= last; ++site) {
      EXPECT_EQ(message_anchor(site, text), slug) << line;
      ++sites;
    }
  }
  EXPECT_GE(sites, 60);
  for (const std::string& l : links) EXPECT_TRUE(slugs.count(l)) << "the document links to #" << l;
  EXPECT_EQ(message_anchor(41, "Datei konnte nicht geschrieben werden"),
            "41--datei-konnte-nicht-geschrieben-werden");
}

}  // namespace
}  // namespace orvik::lsp
