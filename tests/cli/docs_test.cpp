// The usage text, the manual page, docs/files.md and README describe the
// same command line: every option of --help is in each of them, and so are
// the note of a missing template and the run of the installed example.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "cli.hpp"
#include "support.hpp"

namespace orvik::test {
namespace {

// The options of the usage text: each option line's names.
std::set<std::string> usage_options() {
  std::set<std::string> names;
  const std::regex line("\n  (-[^ ,]*(, -[^ ]*)?)");
  const std::regex name("--?[A-Za-z][A-Za-z-]*");
  const std::string text = kUsageText;
  for (auto l = std::sregex_iterator(text.begin(), text.end(), line); l != std::sregex_iterator();
       ++l) {
    const std::string head = (*l)[1];
    if (head == "--") names.insert(head);
    for (auto n = std::sregex_iterator(head.begin(), head.end(), name); n != std::sregex_iterator();
         ++n)
      names.insert(n->str());
  }
  return names;
}

// The manual page as its reader sees the words: "\-" is a hyphen.
std::string man_page() {
  const std::string page = read_file(std::string(ORVIK_SOURCE_DIR) + "/docs/orvik.1");
  std::string words;
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (page[i] == '\\' && i + 1 < page.size() && page[i + 1] == '-') continue;
    words.push_back(page[i]);
  }
  return words;
}

TEST(CommandLineDocs, EveryOptionIsDescribedEverywhere) {
  const std::set<std::string> options = usage_options();
  EXPECT_EQ(
      options,
      (std::set<std::string>{
          "-o",  "--list",   "--image", "--template", "--filled", "--no-template", "-D",
          "-f",  "--format", "--depth", "-q",         "--quiet",  "-Werror",       "--explain",
          "-MD", "-MF",      "-MP",     "-h",         "--help",   "--version",     "--"}));
  const std::string docs[][2] = {
      {"docs/orvik.1", man_page()},
      {"docs/files.md", read_file(std::string(ORVIK_SOURCE_DIR) + "/docs/files.md")},
      {"README.md", read_file(std::string(ORVIK_SOURCE_DIR) + "/README.md")},
  };
  for (const auto& [doc, text] : docs) {
    for (const std::string& o : options) {
      // As an option: not a part of a longer word.
      const std::regex word("(^|[^-A-Za-z])" + std::regex_replace(o, std::regex("-"), "\\-") +
                            "([^-a-z]|$)");
      EXPECT_TRUE(std::regex_search(text, word)) << doc << " does not describe " << o;
    }
  }
}

TEST(CommandLineDocs, TheNoteAndTheInstalledExample) {
  const std::string page = man_page();
  const std::string files = read_file(std::string(ORVIK_SOURCE_DIR) + "/docs/files.md");
  const std::string readme = read_file(std::string(ORVIK_SOURCE_DIR) + "/README.md");
  const std::string note = "orvik: note: mem.org not found, mem.sch not written";
  EXPECT_NE(page.find(note), std::string::npos);
  EXPECT_NE(files.find(note), std::string::npos);
  EXPECT_NE(page.find("Tcl"), std::string::npos);
  // The run that the installed package's test makes.
  std::string example = page.substr(page.find(".SH EXAMPLES"));
  example = std::regex_replace(example, std::regex(" \\\\e\n +"), " ");
  const std::string run =
      "orvik -o blink.bin --template=/usr/share/doc/orvik/examples/mem.org "
      "/usr/share/doc/orvik/examples/blink.mac";
  EXPECT_NE(example.find(run), std::string::npos);
  EXPECT_NE(readme.find(run), std::string::npos);
  // The list file of a failed run is kept, and the help says so.
  EXPECT_NE(std::string(kUsageText).find("only the list file of a run that failed"),
            std::string::npos);
}

}  // namespace
}  // namespace orvik::test
