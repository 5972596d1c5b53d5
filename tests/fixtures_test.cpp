// The golden runner: every NAME.mac below tests/fixtures is a fixture. It is
// run in the dialogue as prog.mac, by the real program in a temporary
// directory and by the core in memory, and through the entry of the tools,
// with the folder's mem.org as the template (an empty one where the folder
// has none), and what the run leaves must be the files beside the source,
// byte for byte:
//
//   NAME.console  the console after the prompt (every fixture has one)
//   NAME.lst      the list file
//   NAME.bin      the BIN file
//   NAME.mem      mem.mem
//   NAME.sch      mem.sch (empty where the template is)
//
// An output without its file beside the source must not be left at all. A
// source whose first line is "; site N" must stop with site N, any other with
// "Normales Ende". A new fixture needs no wiring: add the source and the
// files the program writes for it, once checked line by line, e.g. with
//
//   d=$(mktemp -d); cp NAME.mac $d/prog.mac; cp mem.org $d/ || : >$d/mem.org
//   (cd $d && echo prog | orvik | perl -0777 -pe 's/.*?\(ohne \.mac\): //s') >NAME.console
//   cp $d/prog.lst NAME.lst   # and so on for each file the run left in $d
//
// The fixtures:
//   conditional/switched_off  switched-off lines are listed with their text
//                             and no code, and counted
//   directives/layout         the data directives and the fill words of even
//                             and odd
//   directives/list_levels    list and nolist count levels; a nolist line
//                             hides itself, the list line back at 0 shows
//   errors/misspelt           a misspelt label stops pass 2 where it is used;
//                             the list and BIN files keep what came before
//   instructions/prog         every instruction, labels, assignments, a move
//                             of @
//   listing_example/example   the six-line example, with its template
//   spine/reader              TABs, CR LF, a lone CR, comments, quoting, case
//                             folding (byte-exact: see its .gitattributes)
//   symbols/double            "loop" once in each of two label blocks is fine;
//                             a second "Loop:" in the second stops pass 1
//   symbols/scopes            a global written with two colons apart, a local
//                             and a block symbol referred to before their
//                             definitions in two label blocks
//
// blink/ holds what examples/blink.mac gives, for the tests of the command
// line and of the installed package. The sources also seed the fuzz corpus,
// and the tests of writing ahead, of reading in pieces, of the language
// server and of the playground run each of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "e2e_support.hpp"
#include "support.hpp"
#include "tool.hpp"

namespace orvik::test {
namespace {

namespace fs = std::filesystem;

// The outputs of a dialogue run of prog.mac, each with the extension of the
// file beside the source that holds what it must be.
struct Output {
  const char* name;
  const char* expected;
};
const Output kOutputs[] = {
    {"prog.lst", ".lst"},
    {"prog.bin", ".bin"},
    {"mem.mem", ".mem"},
    {"mem.sch", ".sch"},
};

struct Fixture {
  fs::path source;   // NAME.mac
  std::string name;  // relative to tests/fixtures, without .mac
  std::string text;
  std::string templ;  // the folder's mem.org, or an empty one
  int site = 0;       // from a first line "; site N"; 0 without one

  std::string beside(const char* extension) const {
    return fs::path(source).replace_extension(extension).string();
  }
  bool has(const char* extension) const { return fs::exists(beside(extension)); }
  std::string expected(const char* extension) const {
    return has(extension) ? read_file(beside(extension)) : "<missing>";
  }
};

std::vector<Fixture> fixtures() {
  std::vector<Fixture> found;
  const fs::path root = ORVIK_FIXTURES;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || e.path().extension() != ".mac") continue;
    Fixture f;
    f.source = e.path();
    f.name = fs::relative(e.path(), root).replace_extension().generic_string();
    f.text = read_file(e.path().string());
    const fs::path templ = e.path().parent_path() / "mem.org";
    if (fs::exists(templ)) f.templ = read_file(templ.string());
    std::smatch m;
    const std::string first = f.text.substr(0, f.text.find('\n'));
    if (std::regex_match(first, m, std::regex(R"(; site (\d+)\b.*)"))) f.site = std::stoi(m[1]);
    found.push_back(f);
  }
  std::sort(found.begin(), found.end(),
            [](const Fixture& a, const Fixture& b) { return a.name < b.name; });
  return found;
}

// The console ends with the message line of the fixture's site: "Normales
// Ende" for a source that names none.
void expect_site(const Fixture& f, const std::string& console) {
  const SiteInfo* info = site_info(f.site);
  ASSERT_NE(info, nullptr) << "no site " << f.site;
  const std::string line = "\n\n" + std::to_string(f.site) + " : " + meld[info->message] + " in";
  const std::size_t at = console.rfind("\n\n");
  EXPECT_TRUE(at != std::string::npos && console.compare(at, line.size(), line) == 0)
      << "the run does not stop with site " << f.site << ":" << console;
}

TEST(Fixtures, TheRealProgramLeavesTheExpectedFiles) {
  const std::vector<Fixture> all = fixtures();
  ASSERT_FALSE(all.empty());
  for (const Fixture& f : all) {
    SCOPED_TRACE(f.name);
    ASSERT_TRUE(f.has(".console")) << f.name << ".mac has no " << f.name << ".console beside it";
    TempDir dir;
    dir.write("prog.mac", f.text);
    dir.write("mem.org", f.templ);
    const ProcResult r = run_orvik(dir, {}, "prog\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.out.substr(0, banner_and_prompt().size()), banner_and_prompt());
    const std::string console = r.out.substr(banner_and_prompt().size());
    EXPECT_EQ(console, f.expected(".console"));
    expect_site(f, console);
    std::vector<std::string> left = {"mem.org", "prog.mac"};
    for (const Output& o : kOutputs) {
      EXPECT_TRUE(dir.read(o.name) == f.expected(o.expected))
          << o.name << " is not " << f.name << o.expected << ":\n"
          << dir.read(o.name);
      if (f.has(o.expected)) left.push_back(o.name);
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(dir.entries(), left);
  }
}

// The same in memory, through the core's dialogue.
TEST(Fixtures, TheCoreInMemoryLeavesTheExpectedFiles) {
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.name);
    MemRun r(f.text, "prog\n", "prog.mac");
    r.fs.files["mem.org"] = f.templ;
    r.run();
    EXPECT_EQ(r.result.site, f.site);
    EXPECT_EQ(r.tail(), f.expected(".console"));
    std::set<std::string> left = {"mem.org", "prog.mac"};
    for (const Output& o : kOutputs) {
      EXPECT_TRUE(r.file(o.name) == f.expected(o.expected)) << o.name;
      if (f.has(o.expected)) left.insert(o.name);
    }
    std::set<std::string> names;
    for (const auto& [name, bytes] : r.fs.files) names.insert(name);
    EXPECT_EQ(names, left);
  }
}

// The same through the entry of the tools: the console, and the files the
// dialogue leaves, but after a stop only the list file, as the command line
// keeps them.
TEST(Fixtures, TheToolEntryGivesTheExpectedFiles) {
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.name);
    ToolInput in;
    in.source = f.text;
    in.templ = f.templ;
    const ToolResult r = assemble_in_memory(in);
    EXPECT_EQ(r.site, f.site);
    EXPECT_EQ(r.console, f.expected(".console"));
    std::vector<std::string> want;
    for (const Output& o : kOutputs)
      if (f.has(o.expected) && (f.site == 0 || std::string(o.name) == "prog.lst"))
        want.push_back(o.name);
    std::vector<std::string> got;
    for (const ToolFile& file : r.files) {
      got.push_back(file.name);
      const auto* o = std::find_if(std::begin(kOutputs), std::end(kOutputs),
                                   [&](const Output& x) { return file.name == x.name; });
      if (o != std::end(kOutputs)) {
        EXPECT_TRUE(file.bytes == f.expected(o->expected)) << file.name;
      }
    }
    EXPECT_EQ(got, want);
  }
}

// Without a template the memory image is still made, and the run stops at
// the template instead of the normal end.
TEST(Fixtures, WithoutATemplateTheRunStopsAtIt) {
  const std::string example = fixture_file("listing_example/example.mac");
  TempDir dir;
  dir.write("example.mac", example);
  ProcResult r = run_orvik(dir, {}, "example\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner_and_prompt() + "\n Pass 1\n Pass 2\n" +
                       message_line(82, "MEM.ORG konnte nicht geoeffnet werden", 7));
  EXPECT_EQ(dir.read("example.lst"), fixture_file("listing_example/example.lst"));
  EXPECT_EQ(dir.read("mem.mem"), fixture_file("listing_example/example.mem"));
  EXPECT_FALSE(dir.exists("mem.sch"));
}

}  // namespace
}  // namespace orvik::test
