// English help for the stops: the explanation of every site against
// docs/messages.md, the entries as plain text, and the nearest name.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "help.hpp"
#include "messages.hpp"
#include "support.hpp"

namespace orvik::test {
namespace {

const std::string& messages_doc() {
  static const std::string doc = read_file(ORVIK_SOURCE_DIR "/docs/messages.md");
  return doc;
}

// One English sentence in plain ASCII: printable bytes only, a capital at the
// start, a full stop at the end and at no end of a sentence before it, and no
// Markdown left.
void expect_one_sentence(const std::string& s) {
  ASSERT_FALSE(s.empty());
  for (char c : s) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "byte " << int(c) << " in: " << s;
  EXPECT_TRUE(s[0] >= 'A' && s[0] <= 'Z') << s;
  EXPECT_EQ(s.back(), '.') << s;
  EXPECT_EQ(s.find(". "), std::string::npos) << "more than one sentence: " << s;
  for (const char* markdown : {"`", "](", "**", "  "})
    EXPECT_EQ(s.find(markdown), std::string::npos) << markdown << " in: " << s;
}

// Every site has its sentence, the first of its entry in docs/messages.md;
// with a token it is still one sentence, the token quoted once in it where
// the sentence names one.
TEST(Help, EverySiteIsExplainedByTheFirstSentenceOfItsEntry) {
  for (const SiteInfo& s : sites()) {
    SCOPED_TRACE("site " + std::to_string(s.site));
    const std::string plain = site_explanation(s.site);
    expect_one_sentence(plain);
    EXPECT_EQ(plain, entry_first_sentence(messages_doc(), s.site));
    EXPECT_EQ(explain_site(s.site, ""), plain);
    const std::string with = explain_site(s.site, "tok");
    expect_one_sentence(with);
    if (with != plain) {
      EXPECT_EQ(with.size(), plain.size() + 6);
      EXPECT_NE(with.find(" 'tok'"), std::string::npos) << with;
    }
  }
}

TEST(Help, UnknownSitesHaveNoHelp) {
  for (int n : {-1, 43, 44, 45, 84, 1000}) {
    SCOPED_TRACE(n);
    EXPECT_STREQ(site_explanation(n), "");
    EXPECT_EQ(explain_site(n, "x"), "");
    EXPECT_EQ(explain_entry(n), "");
  }
}

TEST(Help, TheTokenStandsBehindTheWordsThatNameIt) {
  const struct {
    int site;
    std::string token, text;
  } cases[] = {
      {57, "nowhre",
       "The symbol 'nowhre' is not defined, not visible at this point, or still without a value "
       "in the second pass."},
      {9, "cmp", "The statement name 'cmp' is no instruction or directive of ORVIK."},
      {74, "@@",
       "The '@' name '@@' is assigned a value that uses a symbol not defined above "
       "the assignment."},
      {70, "x/(y-y)",
       "The operand 'x/(y-y)' divides by 0 in a division ('/') or remainder ('\\')."},
      // A byte order mark, and other bytes outside printable ASCII.
      {71, "\xef\xbb\xbf",
       "The character '\\xef\\xbb\\xbf' at the start of the statement can begin neither a name "
       "nor a label."},
      {71, std::string(1, '\0'),
       "The character '\\x00' at the start of the statement can begin neither a name nor a "
       "label."},
      // Tokens that hold quotes are quoted with the other kind.
      {67, "'abcde'", "A character constant \"'abcde'\" holds more than four characters."},
      {46, "'it\"s",
       "The string `'it\"s` of 'dc.b' is not closed: its operand begins with a "
       "quote that does not come again later in the operand."},
      // A long token is cut short.
      {78, ", " + std::string(60, 'x'),
       "The text ', " + std::string(38, 'x') +
           "...' left at the end of the statement is neither a blank nor a comment."},
      // A sentence that names no token stays as it is.
      {33, "if", "More than 11 conditional blocks are open at one time: the twelfth nested 'if'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.site);
    EXPECT_EQ(explain_site(c.site, c.token), c.text);
  }
}

// The entries built into the program are those of docs/messages.md, as plain
// text: the message line first, no Markdown left, each example shown.
TEST(Help, EveryEntryIsBuiltInAsPlainText) {
  for (const SiteInfo& s : sites()) {
    SCOPED_TRACE("site " + std::to_string(s.site));
    const std::string entry = explain_entry(s.site);
    EXPECT_EQ(entry, entry_text(messages_doc(), s.site));
    const std::string head = std::to_string(s.site) + " : " + meld[s.message] + "\n\n";
    EXPECT_EQ(entry.substr(0, head.size()), head);
    std::string flat = entry;  // the lines of a paragraph joined
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    EXPECT_NE(flat.find(site_explanation(s.site)), std::string::npos) << entry;
    EXPECT_TRUE(entry.ends_with("\n") && !entry.ends_with("\n\n")) << entry;
    for (const char* markdown : {"](", "```", "**", "\n\n\n", "- Example"})
      EXPECT_EQ(entry.find(markdown), std::string::npos) << markdown << " in:\n" << entry;
  }
  const std::string adds = explain_entry(7);
  EXPECT_NE(adds.find("\nExample:\n    adds 1,2,3\n"), std::string::npos) << adds;
  EXPECT_EQ(adds.find("bra 1"), std::string::npos) << "only the row of its own site";
  EXPECT_NE(explain_entry(57).find("\nExample:\n    dc.w nowhere\n"), std::string::npos);
}

// The plain text of a small document in the form of docs/messages.md.
TEST(Help, EntryTextOfADocument) {
  const std::string doc =
      "# Messages\n"
      "\n"
      "Intro with `code`.\n"
      "\n"
      "### 3 : Drei\n"
      "\n"
      "Token: the `name` at fault.\n"
      "\n"
      "A `name` with [a link](other.md#x) is **bad** here. Second sentence\n"
      "with `a b` in it.\n"
      "\n"
      "- Example: `x y`\n"
      "\n"
      "```mac\n"
      "  dc.w `1`  ; [kept]\n"
      "```\n"
      "\n"
      "Fix: do it.\n"
      "\n"
      "## Next part\n"
      "\n"
      "### 7 to 9 : Range\n"
      "\n"
      "- Token: none.\n"
      "Words for\n"
      "the whole range.\n"
      "\n"
      "| letter | site | example |\n"
      "|---|---|---|\n"
      "| g | 7 | `g 1` |\n"
      "| h | 8 | `h 'x` |\n"
      "\n"
      "| a | b |\n"
      "|---|---|\n"
      "| `it's` | 2 |\n"
      "\n"
      "Fix: none.\n";
  EXPECT_EQ(entry_text(doc, 3),
            "3 : Drei\n\n"
            "Token: the 'name' at fault.\n\n"
            "A 'name' with a link is bad here. Second sentence with 'a b' in it.\n\n"
            "Example:\n    x y\n\n"
            "Example:\n      dc.w `1`  ; [kept]\n\n"
            "Fix: do it.\n");
  EXPECT_EQ(entry_first_sentence(doc, 3), "A 'name' with a link is bad here.");
  EXPECT_EQ(entry_text(doc, 8),
            "8 : Range\n\n"
            "Token: none.\n"
            "Words for the whole range.\n\n"
            "Example:\n    h 'x\n\n"
            "a  b\n\"it's\"  2\n\n"
            "Fix: none.\n");
  EXPECT_EQ(entry_first_sentence(doc, 9), "Words for the whole range.");
  EXPECT_EQ(entry_text(doc, 9).find("Example"), std::string::npos);
  for (int n : {1, 4, 6, 10}) {
    EXPECT_EQ(entry_text(doc, n), "") << n;
    EXPECT_EQ(entry_first_sentence(doc, n), "") << n;
  }
  // Lines are filled again up to 78 columns, never inside quoted code.
  const std::string words = "### 1 : Eins\n\n" + std::string(72, 'w') + " `a b c` end.\n";
  EXPECT_EQ(entry_text(words, 1), "1 : Eins\n\n" + std::string(72, 'w') + "\n'a b c' end.\n");
}

// Optimal string alignment: insertions, deletions, substitutions and swaps
// of two neighbours count one each; a byte is edited at most once.
TEST(EditDistance, CountsSingleByteEdits) {
  const struct {
    const char *a, *b;
    int distance;
  } cases[] = {
      {"", "", 0},
      {"a", "", 1},
      {"", "abc", 3},
      {"loop", "loop", 0},
      {"loop", "lop", 1},
      {"loop", "loops", 1},
      {"loop", "loup", 1},
      {"loop", "lopo", 1},
      {"ab", "ba", 1},
      {"abc", "ca", 3},
      {"kitten", "sitting", 3},
      {"start", "tarts", 2},
      {"_x", "_y", 1},
      {"dc.w", "dc.bw", 1},
      {"label_block", "lable_blcok", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(edit_distance(c.a, c.b), c.distance) << c.a << " / " << c.b;
    EXPECT_EQ(edit_distance(c.b, c.a), c.distance) << c.b << " / " << c.a;
  }
}

TEST(NearestName, OneCloseNameOrNone) {
  const std::vector<Candidate> names = {
      {"start", 1}, {"loop", 4}, {"lap", 9}, {"loops", 12}, {"x", 2}, {"count", 20},
  };
  const struct {
    const char* token;
    int stop_line;
    const char* want;  // nullptr: none
  } cases[] = {
      {"strat", 30, "start"},  // a swap of two neighbours
      {"looop", 30, "loop"},
      {"zzzz", 30, nullptr},  // nothing close
      {"coutn", 30, "count"},
      {"y", 30, nullptr},  // one edit from "x", but not less than its length
      {"xy", 30, "x"},
      {"lo", 30, nullptr},    // two edits from "loop", not less than its length
      {"loop", 30, "loops"},  // never the token itself
      // "lop" is one edit from "loop" and from "lap": the one defined
      // nearest above the stop line, else the one nearest below it.
      {"lop", 30, "lap"},
      {"lop", 9, "lap"},
      {"lop", 8, "loop"},
      {"lop", 3, "loop"},
      {"lop", 0, "loop"},
      {"lopps", 5, "loops"},  // the nearer name before the nearer line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.token) + " at line " + std::to_string(c.stop_line));
    const auto got = nearest_name(c.token, names, c.stop_line);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.has_value()) << names[*got].name;
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(names[*got].name, c.want);
    }
  }
  // Names with no line (instructions and directives) tie by their order.
  const std::vector<Candidate> ops = {{"and", 0}, {"add", 0}, {"nand", 0}};
  EXPECT_EQ(nearest_name("adn", ops, 5), 0u);
  EXPECT_EQ(nearest_name("nadn", ops, 5), 2u);
  EXPECT_FALSE(nearest_name("adn", {}, 5).has_value());
}

}  // namespace
}  // namespace orvik::test
