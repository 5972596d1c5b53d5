// The in-memory entry for tools: its files against the dialogue's, the files
// a failed run keeps, the per-file limit, the records, and the checks of
// command-line definitions.
#include "tool.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "memfiles.hpp"
#include "support.hpp"

namespace orvik::test {
namespace {

// Looks files up by name instead of by position. Two files of one name would leave the bytes of
// the later one, and a lookup with [] of a name the run did not write gives an empty string, so a
// comparison with non-empty bytes fails.
std::map<std::string, std::string> files_of(const ToolResult& r) {
  std::map<std::string, std::string> m;
  for (const ToolFile& f : r.files) m[f.name] = f.bytes;
  return m;
}

// Keeps the order in which the run lists its files, and would keep a repeated name too, which the
// map of files_of cannot show.
std::vector<std::string> names_of(const ToolResult& r) {
  std::vector<std::string> v;
  for (const ToolFile& f : r.files) v.push_back(f.name);
  return v;
}

// Splits at LF, which is dropped. An empty line in the middle is kept, but a final LF opens no
// further line: "a\n\nb\n" gives "a", "" and "b". A CR would stay at the end of its line.
std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t end = s.find('\n', begin);
    if (end == std::string::npos) end = s.size();
    lines.push_back(s.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

struct Case {
  const char* source;  // relative to the repository
  const char* templ;   // or nullptr
};

// The programs with nullptr run without a template, so the loop below covers both the longer and
// the shorter list of output files.
const Case kPrograms[] = {
    {"examples/blink.mac", "examples/mem.org"},
    {"tests/fixtures/listing_example/example.mac", "tests/fixtures/listing_example/mem.org"},
    {"tests/fixtures/instructions/prog.mac", nullptr},
    {"tests/fixtures/directives/layout.mac", nullptr},
    {"tests/fixtures/directives/list_levels.mac", nullptr},
    {"tests/fixtures/conditional/switched_off.mac", nullptr},
    {"tests/fixtures/spine/reader.mac", nullptr},
    {"tests/fixtures/symbols/scopes.mac", nullptr},
};

std::string repo_file(const std::string& name) {
  return read_file(std::string(ORVIK_SOURCE_DIR) + "/" + name);
}

// Each program goes through both entries, assemble_in_memory and the dialogue driven by MemRun,
// and the results are compared byte for byte. A change made to one entry alone shows up here.
TEST(ToolApi, FilesEqualTheDialoguesOnEveryProgram) {
  for (const Case& c : kPrograms) {
    SCOPED_TRACE(c.source);
    ToolInput in;
    in.source = repo_file(c.source);
    // The full stop in the directory name is deliberate: an extension must be replaced in the last
    // part of the path, not cut at "dir". The mem.* outputs take no directory from this name.
    in.file_name = "dir.v2/prog.mac";
    if (c.templ) in.templ = repo_file(c.templ);
    in.formats = {Format::Sym, Format::Mif};  // given out of order: written in table order
    const ToolResult r = assemble_in_memory(in);

    MemRun d(in.source);
    // The dialogue gets an empty mem.org where the tool gets no template at all, so the filled
    // template is compared further down just for programs that have one.
    d.fs.files["mem.org"] = c.templ ? *in.templ : "";
    d.run();
    ASSERT_EQ(r.site, 0) << r.console;
    EXPECT_EQ(r.text, "Normales Ende");
    EXPECT_EQ(r.line, d.result.line);
    EXPECT_EQ(r.console, d.tail());
    // The order is part of what is tested: list, binary, image, then the filled template if there
    // is one, then the extra formats.
    std::vector<std::string> want = {"dir.v2/prog.lst", "dir.v2/prog.bin", "mem.mem"};
    if (c.templ) want.push_back("mem.sch");
    want.push_back("dir.v2/prog.mif");
    want.push_back("dir.v2/prog.sym");
    EXPECT_EQ(names_of(r), want);
    std::vector<std::string> roles = {"list", "bin", "image"};
    if (c.templ) roles.push_back("filled");
    roles.push_back("mif");
    roles.push_back("sym");
    std::vector<std::string> got;
    for (const ToolFile& file : r.files) got.push_back(file.role);
    EXPECT_EQ(got, roles);
    auto f = files_of(r);
    EXPECT_EQ(f["dir.v2/prog.lst"], d.lst());
    EXPECT_EQ(f["dir.v2/prog.bin"], d.bin());
    EXPECT_EQ(f["mem.mem"], d.file("mem.mem"));
    if (c.templ) {
      EXPECT_EQ(f["mem.sch"], d.file("mem.sch"));
    }
    std::vector<uint16_t> words;
    // The MIF text is rebuilt from the words of the dialogue's binary, with a depth of at least 1,
    // so a program without words still gets a depth of one.
    ASSERT_TRUE(read_words(d.fs, "t.bin", words));
    EXPECT_EQ(f["dir.v2/prog.mif"], mif_image(words, std::max<std::size_t>(words.size(), 1)));
  }
}

// With no file_name set the outputs are called prog.*, though the fixtures are called example.*.
// Comparing with stored files also catches an error that the tool and the dialogue would share.
TEST(ToolApi, FilesEqualTheHandCheckedFixtures) {
  ToolInput in;
  in.source = fixture_file("listing_example/example.mac");
  in.templ = fixture_file("listing_example/mem.org");
  auto f = files_of(assemble_in_memory(in));
  EXPECT_EQ(f["prog.lst"], fixture_file("listing_example/example.lst"));
  EXPECT_EQ(f["prog.bin"], fixture_file("listing_example/example.bin"));
  EXPECT_EQ(f["mem.mem"], fixture_file("listing_example/example.mem"));
  EXPECT_EQ(f["mem.sch"], fixture_file("listing_example/example.sch"));
}

TEST(ToolApi, AFailedRunKeepsOnlyTheListFileOfPassTwo) {
  struct {
    const char* source;
    int site;
    int line;
    std::vector<std::string> files;
  } cases[] = {
      {"a: dc.w 1\na: dc.w 2\n", 75, 2, {}},            // pass 1: nothing written
      {"  dc.w 1\n  br later\n", 57, 2, {"prog.lst"}},  // pass 2
      {"  if 1\n", 6, 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    ToolInput in;
    in.source = c.source;
    in.templ = "";
    const ToolResult r = assemble_in_memory(in);
    EXPECT_EQ(r.site, c.site);
    EXPECT_EQ(r.line, c.line);
    // The site says where the run stopped and the message which text belongs to it. They are
    // separate numbers, and meld is indexed by the message.
    EXPECT_EQ(r.text, meld[r.message]);
    EXPECT_EQ(names_of(r), c.files);
    MemRun d(c.source);
    d.run();
    EXPECT_EQ(r.console, d.tail());
    if (!c.files.empty()) {
      EXPECT_EQ(files_of(r)["prog.lst"], d.lst());
    }
  }
}

// An unset template and an empty one are different inputs: the first makes no mem.sch at all, as
// the list of names shows.
TEST(ToolApi, WithoutATemplateNoFillIsMade) {
  ToolInput in;
  in.source = "  dc.w 5\n";
  const ToolResult r = assemble_in_memory(in);
  EXPECT_EQ(r.site, 0);
  EXPECT_EQ(names_of(r), (std::vector<std::string>{"prog.lst", "prog.bin", "mem.mem"}));
  in.templ = "";  // an empty template gives an empty filled template
  EXPECT_EQ(files_of(assemble_in_memory(in))["mem.sch"], "");
}

// The limit holds each file to exactly its number of bytes: a file of that
// size passes, one byte more stops the run where the byte was written.
TEST(ToolApi, TheFileLimitStopsAtTheLineThatGoesPastIt) {
  ToolInput in;
  in.source = "  dc.w 1\n  even $7fffffff\n  dc.w 2\n";
  in.file_limit = 4096;
  ToolResult r = assemble_in_memory(in);
  EXPECT_EQ(r.site, 42);
  EXPECT_EQ(r.message, 37);
  EXPECT_EQ(r.text, "Datei konnte nicht geschrieben werden");
  EXPECT_EQ(r.line, 2);
  EXPECT_TRUE(r.limit_hit);
  EXPECT_TRUE(r.files.empty());  // the list file went past it first
  EXPECT_NE(r.console.find("42 : Datei konnte nicht geschrieben werden in Zeile 2"),
            std::string::npos);

  in.source = fixture_file("instructions/prog.mac");
  // A limit of 0 does not mean files of zero bytes: the run must finish, and its files give the
  // sizes for the two runs that follow.
  in.file_limit = 0;
  const ToolResult whole = assemble_in_memory(in);
  ASSERT_EQ(whole.site, 0);
  std::size_t largest = 0;
  for (const ToolFile& f : whole.files) largest = std::max(largest, f.bytes.size());
  // With the limit at the size of the largest file, all files must come out unchanged. At one byte
  // less, the largest file alone is too long, and the run stops.
  in.file_limit = largest;
  r = assemble_in_memory(in);
  EXPECT_EQ(r.site, 0);
  EXPECT_EQ(files_of(r), files_of(whole));
  in.file_limit = largest - 1;
  r = assemble_in_memory(in);
  EXPECT_EQ(r.site, 42);
}

// No file_limit is set here, and the run must still stop at the padding line, so the default has
// to be a finite number of bytes.
TEST(ToolApi, TheHugeOutputStopsUnderTheDefaultLimit) {
  ToolInput in;
  in.source = "  dc.w 1\n  even $7fffffff\n";
  const ToolResult r = assemble_in_memory(in);
  EXPECT_EQ(r.site, 42);
  EXPECT_EQ(r.line, 2);
}

// The same body runs twice, once with the two names assigned in the source and once with them
// given as definitions. The binaries must agree, while the line count differs by the two
// assignment lines.
TEST(ToolApi, DefinitionsActAsAssignmentsBeforeTheFirstLine) {
  const std::string body = "  if slow\n  dc.w 1\n  else\n  dc.w 2\n  endif\n  dc.w level\n";
  ToolInput written;
  written.source = "slow == 1\nlevel == -3\n" + body;
  ToolInput given;
  given.source = body;
  given.definitions = {{"slow", 1}, {"level", -3}};
  const ToolResult a = assemble_in_memory(written);
  const ToolResult b = assemble_in_memory(given);
  ASSERT_EQ(a.site, 0);
  ASSERT_EQ(b.site, 0);
  EXPECT_EQ(files_of(a)["prog.bin"], files_of(b)["prog.bin"]);
  EXPECT_EQ(b.line, a.line - 2);  // they count as no line
  // -3 is listed as 32 bits in two's complement: 2^32 - 3 is fffffffd.
  EXPECT_NE(files_of(b)["prog.lst"].find("level.......... fffffffd"), std::string::npos);

  // A given definition is as fixed as one written with ==: defining the name again in the source
  // stops with site 75, the same site as a label defined twice, at the line of the source that
  // does it.
  ToolInput twice;
  twice.source = "  dc.w 1\nslow == 2\n";
  twice.definitions = {{"slow", 1}};
  const ToolResult c = assemble_in_memory(twice);
  EXPECT_EQ(c.site, 75);
  EXPECT_EQ(c.line, 2);
}

// Source lines 1..n of the program below, with what each record must say.
TEST(ToolApi, RecordsGiveLinesDefinitionsAndReferences) {
  ToolInput in;
  in.source =
      "start: dc.w 1,2\n"      // 1
      "; a comment\n"          // 2
      "_loop: br _loop\n"      // 3
      "  dc.b 1\n"             // 4
      "@x = 5\n"               // 5
      "  dc.w @x, later, k\n"  // 6
      "@x = 6\n"               // 7
      "  dc.w @x\n"            // 8
      "  nolist\n"             // 9
      "later: dc.l 7\n";       // 10
  in.definitions = {{"k", 9}};
  in.records = true;
  const ToolResult r = assemble_in_memory(in);
  ASSERT_EQ(r.site, 0) << r.console;
  const Records& rec = r.records;
  EXPECT_EQ(rec.pass, 2);
  ASSERT_EQ(rec.lines.size(), 10u);
  struct {
    int32_t address;
    uint64_t offset, bytes;
  } want[] = {{0, 0, 4}, {2, 4, 0},  {2, 4, 2},  {3, 6, 2},  {4, 8, 0},
              {4, 8, 6}, {7, 14, 0}, {7, 14, 2}, {8, 16, 0}, {8, 16, 4}};
  const auto lst = split_lines(files_of(r)["prog.lst"]);
  const auto src = split_lines(in.source);
  for (std::size_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(rec.lines[i].line, static_cast<int>(i + 1));
    EXPECT_EQ(rec.lines[i].address, want[i].address);
    EXPECT_EQ(rec.lines[i].offset, want[i].offset);
    EXPECT_EQ(rec.lines[i].bytes, want[i].bytes);
    // list_line counts from 1, with 0 for a line that is not listed. The source text starts at
    // column 40 of a listing line, after the address and code columns, so cutting there must give
    // back the source line.
    const int l = rec.lines[i].list_line;
    if (i >= 8) {
      EXPECT_EQ(l, 0);  // listing is off from the nolist line on
    } else {
      ASSERT_GT(l, 0);
      ASSERT_LE(static_cast<std::size_t>(l), lst.size());
      EXPECT_EQ(lst[static_cast<std::size_t>(l - 1)].substr(40), src[i]);
    }
  }

  std::map<std::string, const ToolSymbol*> sym;
  for (const ToolSymbol& s : r.symbols) sym[s.name] = &s;
  EXPECT_EQ(sym["start"]->line, 1);
  EXPECT_EQ(sym["_loop"]->line, 3);
  // The scope of a local name is the entry of the label it belongs to, here start.
  EXPECT_EQ(sym["_loop"]->scope, sym["start"]->entry);
  EXPECT_EQ(sym["later"]->line, 10);
  EXPECT_EQ(sym["k"]->line, 0);
  EXPECT_EQ(sym["@"]->line, 0);
  EXPECT_EQ(sym["@x"]->line, 7);  // the last definition, as the table stands

  struct {
    int line;
    const char* name;
    int def_line;
  } refs[] = {{3, "_loop", 3}, {6, "@x", 5}, {6, "later", 10}, {6, "k", 0}, {8, "@x", 7}};
  ASSERT_EQ(rec.refs.size(), std::size(refs));
  for (std::size_t i = 0; i < std::size(refs); ++i) {
    SCOPED_TRACE(refs[i].name);
    EXPECT_EQ(rec.refs[i].line, refs[i].line);
    EXPECT_EQ(rec.refs[i].name, refs[i].name);
    EXPECT_EQ(rec.refs[i].entry, sym[refs[i].name]->entry);
    EXPECT_EQ(rec.refs[i].def_line, refs[i].def_line);
  }
  EXPECT_EQ(rec.refs[1].value, 5);  // @x as the reference found it, not as it ends
  EXPECT_EQ(rec.refs[4].value, 6);
  EXPECT_EQ(rec.refs[2].value, 8);
}

// Lines that begin while conditional assembly has switched off are marked (an
// else or endif that switches on again among them).
TEST(ToolApi, RecordsMarkSwitchedOffLines) {
  ToolInput in;
  in.records = true;
  in.source = "  if 0\n  dc.w 1\n  else\n  dc.w 2\n  if 0\n  label_block\n  endif\n  endif\n";
  const ToolResult r = assemble_in_memory(in);
  ASSERT_EQ(r.site, 0) << r.console;
  const bool off[] = {false, true, true, false, false, true, true, false};
  ASSERT_EQ(r.records.lines.size(), std::size(off));
  for (std::size_t i = 0; i < std::size(off); ++i)
    EXPECT_EQ(r.records.lines[i].off, off[i]) << i + 1;
}

TEST(ToolApi, RecordsOfARunThatStops) {
  ToolInput in;
  in.records = true;
  in.source = "  dc.w 1\n  dc.w 2, nowhere\n  dc.w 3\n";
  ToolResult r = assemble_in_memory(in);
  EXPECT_EQ(r.site, 57);
  EXPECT_EQ(r.records.pass, 2);
  ASSERT_EQ(r.records.lines.size(), 2u);
  EXPECT_EQ(r.records.lines[1].bytes, 2u);  // the word before the stop
  EXPECT_EQ(r.records.lines[1].list_line, 0);
  ASSERT_EQ(r.records.refs.size(), 1u);
  EXPECT_EQ(r.records.refs[0].entry, -1);

  // Here the stop comes in pass 1, so the records are those of pass 1: three lines up to the stop,
  // and no references.
  in.source = "  dc.w 1\n  dc.w 2\nfoo bar\n  dc.w 3\n";
  r = assemble_in_memory(in);
  EXPECT_EQ(r.records.pass, 1);
  EXPECT_EQ(r.records.lines.size(), 3u);
  EXPECT_TRUE(r.records.refs.empty());
}

TEST(ToolApi, AnOrdinaryRunKeepsNoRecords) {
  ToolInput in;
  // The line both defines and uses a name, so it would leave a line record and a reference if
  // records were on by default.
  in.source = "a: dc.w a\n";
  const ToolResult r = assemble_in_memory(in);
  EXPECT_TRUE(r.records.lines.empty());
  EXPECT_TRUE(r.records.refs.empty());
}

TEST(Definitions, NamesAndValues) {
  struct {
    const char* text;
    const char* name;  // nullptr: refused
    int32_t value;
  } cases[] = {
      {"slow", "slow", 1},
      {"SLOW=0", "slow", 0},
      {"#x.y_z@1=$ff", nullptr, 0},  // an inner full stop stops `==` too
      {"#x_z@1=$fF", "#x_z@1", 255},
      {".dot=%101", ".dot", 5},
      {"n=-1", "n", -1},
      {"n=4294967295", "n", -1},
      {"n=-2147483648", "n", INT32_MIN},
      {"n=2147483648", "n", INT32_MIN},
      {"n=4294967296", nullptr, 0},
      {"n=-2147483649", nullptr, 0},
      {"n=", nullptr, 0},
      {"n=$", nullptr, 0},
      {"n=%", nullptr, 0},
      {"n=-", nullptr, 0},
      {"n=%102", nullptr, 0},
      {"n= 1", nullptr, 0},
      {"n=1 ", nullptr, 0},
      {"n=0x10", nullptr, 0},
      {"n=--1", nullptr, 0},
      {"=1", nullptr, 0},
      {"", nullptr, 0},
      {"_local", nullptr, 0},
      {"@at", nullptr, 0},
      {"9lives", nullptr, 0},
      {"a-b", nullptr, 0},
      {"a b", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Definition d;
    const std::string e = parse_definition(c.text, d);
    if (c.name == nullptr) {
      // A refusal is told by a non-empty message. Its wording is not tested, and the value in the
      // case is not used.
      EXPECT_FALSE(e.empty());
    } else {
      EXPECT_EQ(e, "");
      EXPECT_EQ(d.name, c.name);
      EXPECT_EQ(d.value, c.value);
    }
  }
  Definition d;
  // The longest name accepted has 158 characters.
  EXPECT_EQ(parse_definition(std::string(158, 'a'), d), "");
  EXPECT_NE(parse_definition(std::string(159, 'a'), d), "");
}

TEST(Definitions, TheyMustFitTheTable) {
  EXPECT_EQ(check_definitions({{"a", 1}, {"b", 2}}), "");
  EXPECT_NE(check_definitions({{"a", 1}, {"a", 2}}), "");
  // 4999 definitions fit and one more is refused. The names get a letter in front because a name
  // may not begin with a digit.
  std::vector<Definition> many;
  for (int i = 0; i < 4999; ++i) {
    std::string name = std::to_string(i);
    name.insert(0, 1, 'n');
    many.push_back({name, i});
  }
  EXPECT_EQ(check_definitions(many), "");
  many.push_back({"one_more", 0});
  EXPECT_NE(check_definitions(many), "");
  // A name may begin up to byte 40000 of the name store, "@" and "@@" first.
  std::vector<Definition> long_names;
  // "@" and "@@" take 2 and 3 bytes, as each name costs its length plus one, so the first
  // definition begins at byte 5. The loop adds names as long as the next one begins at 40000 or
  // below. The last added begins at 39885 and ends the store at 40040, so a further name would
  // begin too late. That is 259 names, far below the limit on their number.
  std::size_t at = 5;
  for (int i = 0; at <= 40000; ++i) {
    std::string name = std::to_string(i);
    name.insert(0, 1, 'l');
    name.append(150, 'x');
    at += name.size() + 1;
    long_names.push_back({name, 0});
  }
  EXPECT_EQ(check_definitions(long_names), "");
  long_names.push_back({"last", 0});
  EXPECT_NE(check_definitions(long_names), "");
  // What the check lets through, the table takes.
  ToolInput in;
  in.source = "  dc.w 1\n";
  in.definitions = many;
  // Removing the last entry takes off the one that was refused, which leaves the largest list the
  // check accepts. The same is done for the long names.
  in.definitions.pop_back();
  EXPECT_EQ(assemble_in_memory(in).site, 0);
  in.definitions = long_names;
  in.definitions.pop_back();
  EXPECT_EQ(assemble_in_memory(in).site, 0);
}

// Where each line starts, as the reader divides lines: LF, CR LF and a CR
// without LF end a line, and a last line without an end counts.
TEST(ToolApi, RecordsGiveWhereEachLineStarts) {
  // In "a\rb\r\rc" the two CRs in a row enclose an empty line at offset 4, so the last line starts
  // at 5. CR LF counts as one end: "a\r\nb\r\n" has its second line at 3. Without records no
  // starts are given.
  const struct {
    const char* source;
    std::vector<uint64_t> starts;
  } cases[] = {
      {"", {}},
      {"a\n", {0}},
      {"a\nb", {0, 2}},
      {"a\r\nb\r\n", {0, 3}},
      {"a\rb\r\rc", {0, 2, 4, 5}},
      {"\n\n\r\n", {0, 1, 2}},
      {"a\r", {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    ToolInput in;
    in.source = c.source;
    in.records = true;
    EXPECT_EQ(assemble_in_memory(in).line_starts, c.starts);
    in.records = false;
    EXPECT_TRUE(assemble_in_memory(in).line_starts.empty());
  }
}

// The names visible at a line are those a reference there finds: for each
// test line and each name of the table, the line is made to use the name
// and the run's reference record says which entry it found.
TEST(ToolApi, VisibleNamesAreWhatAReferenceThereFinds) {
  const std::string program =
      "g == 5\n"         // 1
      "@a = 1\n"         // 2
      "\n"               // 3
      "x: dc.w 0\n"      // 4
      "_p: dc.w 0\n"     // 5
      "\n"               // 6
      ".d: dc.w 0\n"     // 7: a dot name leaves the local scope open
      "_q: dc.w 0\n"     // 8
      "\n"               // 9
      "y: dc.w 0\n"      // 10
      "_p: dc.w 0\n"     // 11
      "@b = 2\n"         // 12
      "\n"               // 13
      "\tlabel_block\n"  // 14
      "\n"               // 15
      "x:: dc.w 0\n"     // 16: hidden in the first block by its own x
      "_r: dc.w 0\n"     // 17
      "z = 0\n"          // 18
      "  if 1-1\n"       // 19
      "\tlabel_block\n"  // 20: switched off
      "  endif\n"        // 21
      "w: dc.w 0\n"      // 22
      "\n";              // 23
  std::vector<std::string> lines;
  // The program must end with a line feed. Without one, find would give npos, end + 1 would wrap
  // to 0 and the loop would start again from the top.
  for (std::size_t at = 0; at < program.size();) {
    const std::size_t end = program.find('\n', at);
    lines.push_back(program.substr(at, end - at));
    at = end + 1;
  }
  ToolInput in;
  in.source = program;
  in.records = true;
  in.definitions = {{"k", 9}};
  const ToolResult base = assemble_in_memory(in);
  ASSERT_EQ(base.site, 0) << base.console;
  // A name may have several entries, such as the two _p and the two x. The set holds each name
  // once for the trials, while name_of keeps all entries apart.
  std::set<std::string> names;
  std::map<int, std::string> name_of;   // by entry
  std::map<std::string, int> first_at;  // @-names: the line of their first assignment
  for (const ToolSymbol& s : base.symbols) {
    names.insert(s.name);
    name_of[s.entry] = s.name;
  }
  for (const DefRecord& d : base.records.defs) {
    // The definitions include later assignments of an @-name, so just the first one met sets the
    // line.
    const std::string& n = name_of.at(d.entry);
    if (n[0] == '@' && !first_at.count(n)) first_at[n] = d.span.line;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int line = static_cast<int>(i + 1);
    // A blank line gets a use; a definition takes the name as its value.
    std::string head = lines[i];
    // Lines that end in " 0" lose the digit, and the tested name takes its place: "z = 0" becomes
    // "z = g". Other filled lines are skipped, which is why the switched-off block is opened with
    // 1-1 and not with a plain 0.
    if (head.empty())
      head = "\tdc.w ";
    else if (head.ends_with(" 0"))
      head.pop_back();
    else
      continue;
    const std::vector<int> visible = visible_entries(base, line);
    // Each name may be visible through one entry at most: where a local x hides the x of x::,
    // visible_entries must have left the hidden one out.
    std::map<std::string, int> want;
    for (int e : visible) {
      ASSERT_TRUE(name_of.count(e)) << e;
      EXPECT_TRUE(want.emplace(name_of[e], e).second) << "twice: " << name_of[e];
    }
    for (const std::string& name : names) {
      SCOPED_TRACE("line " + std::to_string(line) + ": " + name);
      std::string source;
      // One operand changes and the number of lines stays the same, so line numbers and entries of
      // this run can be compared with those of the base run.
      for (std::size_t j = 0; j < lines.size(); ++j)
        source += (j == i ? head + name : lines[j]) + "\n";
      in.source = source;
      const ToolResult r = assemble_in_memory(in);
      // -2 means that no reference was recorded, and is kept apart from -1, which a record itself
      // uses for a name not found. The record must be there even when the unknown name stops the
      // run.
      int found = -2;
      for (const RefRecord& ref : r.records.refs)
        if (ref.line == line && ref.name == name) found = ref.entry;
      ASSERT_NE(found, -2) << r.console;
      const auto w = want.find(name);
      if (w != want.end()) {
        EXPECT_EQ(found, w->second);
        EXPECT_EQ(r.site, 0) << r.console;
      } else if (name[0] == '@') {
        // Not yet assigned here: left out, though pass 2 would find the
        // previous pass's value.
        EXPECT_GE(first_at[name], line);
      } else {
        EXPECT_EQ(found, -1);
      }
    }
  }
  // Lines past the records see what the last line sees.
  EXPECT_EQ(visible_entries(base, 1000), visible_entries(base, 23));
  EXPECT_TRUE(visible_entries(base, 0).empty());
}

// The extension is replaced from the last full stop of the last path part. A full stop in a
// directory, or at the start of the file name, does not count, and the new extension is then
// appended.
TEST(Names, WithExtension) {
  EXPECT_EQ(with_extension("prog.mac", ".lst"), "prog.lst");
  EXPECT_EQ(with_extension("prog", ".lst"), "prog.lst");
  EXPECT_EQ(with_extension("out/prog.img", ".mif"), "out/prog.mif");
  EXPECT_EQ(with_extension("v1.2/prog", ".bin"), "v1.2/prog.bin");
  EXPECT_EQ(with_extension(".prog", ".bin"), ".prog.bin");
  EXPECT_EQ(with_extension("a/.prog", ".bin"), "a/.prog.bin");
  EXPECT_EQ(with_extension("a.b.c", ".bin"), "a.b.bin");
}

}  // namespace
}  // namespace orvik::test
