// What the real program says of a failed run: the error line with the
// token's line and column, the notes with the explanation and the
// suggestion, each as the tool entry gives them; the warnings and -Werror;
// and --explain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_support.hpp"
#include "e2e_support.hpp"
#include "help.hpp"
#include "messages.hpp"
#include "stop_token_cases.hpp"
#include "support.hpp"
#include "tool.hpp"

namespace orvik::test {
namespace {

using Strings = std::vector<std::string>;

// The lines of a text, each without its line feed.
Strings lines_of(const std::string& text) {
  Strings lines;
  std::size_t begin = 0;
  for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
    lines.push_back(text.substr(begin, end - begin));
  if (begin < text.size()) lines.push_back(text.substr(begin));
  return lines;
}

std::string message_of(int site) { return meld[site_info(site)->message]; }

// Every failing source of the table: the error line points at the token's
// first byte (the column counted from 1), the notes give the explanation and
// the suggestion, byte for byte as the tool entry has them.
TEST(CommandLineDiagnostics, EveryStopWithATokenShowsItsLineAndColumn) {
  for (const TokenCase& c : kTokens) {
    SCOPED_TRACE(std::to_string(c.site) + ": " + c.source);
    ToolInput in;
    in.source = c.source;
    const ToolResult tool = assemble_in_memory(in);
    ASSERT_EQ(tool.site, c.site);
    TempDir dir;
    dir.write("p.mac", c.source);
    const ProcResult r = run_orvik(dir, {"-q", "--no-template", "p"}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string at = "p.mac:" + std::to_string(c.line) + ":" + std::to_string(c.begin + 1);
    Strings expected = {at + ": error: " + message_of(c.site) + " [" + std::to_string(c.site) + "]",
                        at + ": note: " + tool.explanation};
    if (*c.suggestion) expected.push_back(at + ": note: " + c.suggestion);
    EXPECT_EQ(lines_of(r.err), expected);
  }
}

TEST(CommandLineDiagnostics, StopsWithoutATokenAndADefinitionFromTheCommandLine) {
  TempDir dir;
  // An if without endif stops at the end of the source: no token, no column.
  dir.write("p.mac", "  if 1\n  dc.w 1\n");
  ProcResult r = run_orvik(dir, {"-q", "--no-template", "p"}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines_of(r.err), (Strings{"p.mac:3: error: " + message_of(6) + " [6]",
                                      std::string("p.mac:3: note: ") + site_explanation(6)}));

  // A clash with -D says where the first definition comes from.
  dir.write("p.mac", "  dc.w 0\nspeed: dc.w 1\n");
  r = run_orvik(dir, {"-q", "--no-template", "-D", "speed=3", "p"}, "");
  EXPECT_EQ(r.status, 1);
  const Strings err = lines_of(r.err);
  ASSERT_EQ(err.size(), 3u) << r.err;
  EXPECT_EQ(err[0], "p.mac:2:1: error: " + message_of(75) + " [75]");
  EXPECT_EQ(err[2], "p.mac:2:1: note: the first definition comes from -D");

  // Without -q the console keeps the dialogue's message line.
  dir.write("p.mac", "start: dc.w 0\nloop: br lopp\n");
  r = run_orvik(dir, {"--no-template", "p"}, "");
  EXPECT_TRUE(r.out.ends_with(message_line(57, "Label nicht gefunden", 2))) << r.out;
  EXPECT_EQ(lines_of(r.err).front(), "p.mac:2:10: error: Label nicht gefunden [57]");
  EXPECT_EQ(lines_of(r.err).back(), "p.mac:2:10: note: did you mean 'loop'?");
}

// Warnings go to standard error after the run, which succeeds; -Werror
// fails it as an error after pass 2 would: exit status 1, only the list file
// put in place.
TEST(CommandLineDiagnostics, WarningsAndWerror) {
  struct Case {
    const char* what;
    std::string source;
    std::string templ;  // mem.org
    std::string warning;
  };
  const std::string example_template =
      read_file(std::string(ORVIK_SOURCE_DIR) + "/examples/mem.org");
  const Case cases[] = {
      {"more words than the image holds", "        dc.w 1\n        even 40000\n", "?0000\n",
       "the program has 40000 words; the memory image keeps the first 32768\n"
       "p.mac: warning: words 256-32767 are in no placeholder of 'mem.org'"},
      {"words the example template does not cover", "        dc.w 1\n        even 300\n",
       example_template, "words 256-299 are in no placeholder of 'mem.org'"},
      {"a template without a placeholder", "        dc.w 1\n", "no placeholder here\n",
       "the template 'mem.org' has no placeholder"},
  };
  const Strings outputs = {"p.bin", "p.lst", "mem.mem", "mem.sch"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("p.mac", c.source);
    dir.write("mem.org", c.templ);
    ProcResult r = run_orvik(dir, {"p"}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.ends_with("0 : Normales Ende in Zeile 3\n") ||
                r.out.ends_with("0 : Normales Ende in Zeile 2\n"))
        << r.out;
    EXPECT_EQ(r.err, "p.mac: warning: " + c.warning + "\n");
    const std::string bin = dir.read("p.bin"), list = dir.read("p.lst");

    for (const std::string& f : outputs) dir.write(f, "older " + f);
    r = run_orvik(dir, {"-Werror", "p"}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.find("0 : Normales Ende") != std::string::npos) << r.out;
    EXPECT_EQ(r.err, "p.mac: warning: " + c.warning +
                         "\norvik: warnings are treated as errors (-Werror)\n");
    EXPECT_EQ(dir.read("p.lst"), list);
    for (const char* f : {"p.bin", "mem.mem", "mem.sch"})
      EXPECT_EQ(dir.read(f), "older " + std::string(f)) << f;
    EXPECT_EQ(hidden_entries(dir), Strings{});
    EXPECT_NE(bin, "");
  }
}

TEST(CommandLineDiagnostics, ExplainPrintsTheEntryOfASite) {
  TempDir dir;
  for (const auto& [args, site] :
       {std::pair{Strings{"--explain", "57"}, 57}, std::pair{Strings{"--explain=75"}, 75},
        std::pair{Strings{"--explain", "6", "p"}, 6}}) {
    const ProcResult r = run_orvik(dir, args, "");
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.out, explain_entry(site));
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(explain_entry(57).starts_with("57 : Label nicht gefunden"));
  EXPECT_TRUE(dir.entries().empty());
}

}  // namespace
}  // namespace orvik::test
