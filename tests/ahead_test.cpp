// Writing ahead: a run whose pass 1 writes the list and BIN files ahead gives
// exactly what a run of both passes in full gives (console, message, line,
// Result and every file byte for byte), on every source and under every
// file fault; only which way the run went differs. (The fuzz check holds
// every input of the fuzz corpus to the same.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../fuzz/dialogue_check.hpp"
#include "support.hpp"

namespace orvik::test {
namespace {

using Prepare = std::function<void(MemFileSystem&, Job&)>;

// Everything a run gives that a user or a front end can see.
struct Outcome {
  std::string console;
  Result result{-1, -1, -1};
  std::map<std::string, std::string> files;
  std::set<std::string> over_limit;
  bool capped = false;  // an output grew past MemFileSystem::cap
  std::string symbols;  // the table the run leaves, which the tools read
};

// Every entry of the symbol table (name, kind and value, or a separator), as
// the fuzz check compares it.
using fuzzcheck::table_of;

const std::string kTemplate = "mem ?0000 ?0115\n?0100\n";

// One run of `source` as t.mac through Assembler::run on the files `fs`,
// writing ahead or not.
Outcome assemble_in(MemFileSystem& fs, const std::string& source, bool ahead,
                    const Prepare& prepare = {}) {
  MemConsole con;
  fs.files["t.mac"] = source;
  fs.files["mem.org"] = kTemplate;
  Job job;
  job.files = {"t.mac", "t.lst", "t.bin"};
  // Every format, the symbol file among them, from the table the run leaves.
  for (const FormatInfo& f : kFormats)
    job.formats.emplace_back(f.format, std::string("t") + f.extension);
  if (prepare) prepare(fs, job);
  job.ahead = ahead;
  Outcome o;
  auto as = std::make_unique<Assembler>(con, fs);
  try {
    o.result = as->run(job);
  } catch (const FileCapExceeded&) {
    o.capped = true;
  }
  o.console = con.out;
  o.symbols = table_of(as->symbols());
  o.files = fs.files;
  o.over_limit = fs.over_limit;
  return o;
}

Outcome assemble_as(const std::string& source, bool ahead, const Prepare& prepare = {}) {
  MemFileSystem fs;
  return assemble_in(fs, source, ahead, prepare);
}

// Where two files part, for files too long to print.
std::string first_difference(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
         ", first difference at byte " + std::to_string(i) + ": " +
         testing::PrintToString(a.substr(i > 20 ? i - 20 : 0, 60)) + " against " +
         testing::PrintToString(b.substr(i > 20 ? i - 20 : 0, 60));
}

void expect_same(const Outcome& ahead, const Outcome& full) {
  EXPECT_EQ(ahead.console, full.console);
  EXPECT_EQ(ahead.capped, full.capped);
  EXPECT_EQ(ahead.result.site, full.result.site);
  EXPECT_EQ(ahead.result.message, full.result.message);
  EXPECT_EQ(ahead.result.line, full.result.line);
  EXPECT_EQ(ahead.result.words, full.result.words);
  EXPECT_EQ(ahead.result.pass2, full.result.pass2);
  EXPECT_EQ(ahead.result.fill_skipped, full.result.fill_skipped);
  EXPECT_EQ(ahead.result.unwritten, full.result.unwritten);
  // What the front ends show of a stop and of a normal end.
  EXPECT_EQ(ahead.result.token_span, full.result.token_span);
  EXPECT_EQ(ahead.result.token, full.result.token);
  EXPECT_EQ(ahead.result.explanation, full.result.explanation);
  EXPECT_EQ(ahead.result.suggestion, full.result.suggestion);
  const auto warnings = [](const Result& r) {
    std::string s;
    for (const Warning& w : r.warnings)
      s += std::to_string(static_cast<int>(w.kind)) + w.text + "\n";
    return s;
  };
  EXPECT_EQ(warnings(ahead.result), warnings(full.result));
  EXPECT_EQ(ahead.over_limit, full.over_limit);
  EXPECT_EQ(ahead.symbols, full.symbols);
  std::set<std::string> names;
  for (const auto& [name, bytes] : ahead.files) names.insert(name);
  for (const auto& [name, bytes] : full.files) names.insert(name);
  for (const std::string& name : names) {
    const auto a = ahead.files.find(name), f = full.files.find(name);
    if (a == ahead.files.end() || f == full.files.end()) {
      ADD_FAILURE() << name << " made by one run only (" << (a == ahead.files.end() ? "not " : "")
                    << "the one that wrote ahead)";
      continue;
    }
    EXPECT_TRUE(a->second == f->second) << name << ": " << first_difference(a->second, f->second);
  }
  EXPECT_FALSE(full.result.ahead) << "a run told not to write ahead did";
}

// Runs `source` both ways and compares them; returns whether the run that
// could write ahead did.
bool differential(const std::string& source, const Prepare& prepare = {}) {
  const Outcome ahead = assemble_as(source, true, prepare);
  const Outcome full = assemble_as(source, false, prepare);
  expect_same(ahead, full);
  return ahead.result.ahead;
}

// Every tests/fixtures/**/*.mac.
std::vector<std::filesystem::path> fixture_sources() {
  std::vector<std::filesystem::path> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(ORVIK_FIXTURES))
    if (e.is_regular_file() && e.path().extension() == ".mac") found.push_back(e.path());
  std::sort(found.begin(), found.end());
  return found;
}

// Each fixture whole and read a few bytes at a time, so that the reader's
// buffer ends everywhere in the lines that pass 1 now also captures.
TEST(Ahead, FixturesGiveTheSameFiles) {
  int written = 0;
  const auto sources = fixture_sources();
  ASSERT_FALSE(sources.empty());
  for (const auto& path : sources) {
    SCOPED_TRACE(path.string());
    const std::string source = read_file(path.string());
    for (std::size_t piece : {0, 3, 16}) {
      SCOPED_TRACE("read in pieces of " + std::to_string(piece));
      written += differential(source, [&](MemFileSystem& fs, Job&) {
        fs.read_piece = piece;
        const auto templ = path.parent_path() / "mem.org";
        if (std::filesystem::exists(templ)) fs.files["mem.org"] = read_file(templ.string());
      });
    }
  }
  EXPECT_GT(written, 0) << "no fixture was written ahead";
}

// The output of the benchmark's source generator.
std::string workload(const std::string& kind, int lines) {
  const std::string command =
      std::string(ORVIK_WORKLOAD) + " " + kind + " " + std::to_string(lines);
  std::FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return {};
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << command;
  return out;
}

TEST(Ahead, BenchWorkloadsGiveTheSameFiles) {
  const struct {
    const char* kind;
    bool ahead;  // read once: the forward references are deferred
  } kinds[] = {{"data", true},
               {"labels", true},
               {"instructions", true},
               {"expressions", true},
               {"program", true},
               {"data-back", true},
               {"labels-back", true},
               {"instructions-back", true},
               {"expressions-back", true}};
  for (const auto& k : kinds) {
    for (int lines : {300, 700}) {
      SCOPED_TRACE(std::string(k.kind) + " " + std::to_string(lines));
      const std::string source = workload(k.kind, lines);
      ASSERT_GT(source.size(), 1000u);
      EXPECT_EQ(differential(source), k.ahead);
    }
  }
}

// One source for each way out of writing ahead, and sources that keep it.
TEST(Ahead, EachWayOutAndEachWayThrough) {
  const struct {
    const char* what;
    std::string source;
    bool ahead;
    Prepare prepare = {};
  } cases[] = {
      {"no forward reference", "a = 1\nb == a+1\nc:: dc.w a, b, c\n br c\n add a,b,c\n", true},
      {"forward reference", " br later\nlater: dc.w 1\n", true},
      {"forward reference within a line", " dc.w 1, later, 2\nlater:\n", true},
      {"a name never defined (site 57)", " dc.w 1\n dc.w 2, nowhere\n", false},
      {"local referred to before its definition", "f:\n br _l\n_l: dc.w 1\n", true},
      {"local of an earlier scope", "f:\n_l: dc.w 1\ng:\n br _l\n", false},
      // Pass 2 gives y and then w their values before w is used.
      {"assignment of an unresolved value", "y = z\nw = y\nz = 5\n dc.w w\n", true},
      {"@name used before its first definition", " dc.w @n\n@n = 4\n dc.w @n\n", false},
      {"@name assigned again", "@n = 1\n dc.w @n\n@n = @n+1\n dc.w @n\n", true},
      {"assigned again in pass 1 (site 75)", "a = 1\n dc.w a\na = 2\n", false},
      {"branch target above $7fff (site 40)", " dc.w 1\n br $8000\n dc.w 2\n", false},
      {"branch target below 0 (site 40)", " br -1\n", false},
      {"instruction operand above $7fff (site 69)", " dc.w 1\n add 1,2,$8000\n", false},
      {"instruction operand of a name above $7fff", "big = $8000\n nor big,0,0\n", false},
      {"a line of 160 bytes in the middle", "\n;" + std::string(158, 'x') + "\n dc.w 1\n", true},
      {"a line of 161 bytes in the middle (site 79)", "\n;" + std::string(159, 'x') + "\n dc.w 1\n",
       false},
      {"a line of 161 bytes at the end, no line end", " dc.w 1\nlist" + std::string(157, ' '),
       false},
      {"a line of 160 bytes at the end, no line end", " dc.w 1\nlist" + std::string(156, ' '),
       true},
      {"a long label", std::string(5000, 'x') + ":\n", false},
      {"a long comment behind a statement", " dc.w 7 ;" + std::string(300, 'c') + "\n", false},
      // Pass 2 would begin inside the string that the end of the source
      // left open, and read its first line otherwise.
      {"source ending inside a string", " dc.w 1\n dc.l 5,'ab", false},
      {"source ending inside a double-quoted string", "aK=\"2", false},
      {"source ending inside parentheses (site 66 in pass 1)", " dc.w 1\n dc.w (1+2", false},
      {"a huge even, then a pass-1 error", "@ = 1\n even $7fffffff\n x\n", false},
      {"the most fill words written ahead", "@ = 1\n even $100001\n dc.w 5\n", true},
      {"one fill word more", "@ = 1\n even $100002\n dc.w 5\n", false},
      // The most counts for all fills together.
      {"fills of the most in all", "@ = 1\n even $80001\n@ = 1\n even $80001\n dc.w 5\n", true},
      {"fills of one word more in all", "@ = 1\n even $80001\n@ = 1\n even $80002\n dc.w 5\n",
       false},
      {"a pass-1 error after output began", " dc.w 1\n dc.b 'ab'\n add 1,2,3\n x\n", false},
      {"an open if at the end", " dc.w 1\nif 1\n dc.w 2\n", false},
      {"if/else/endif", "a = 1\nif a\n dc.w 1\nelse\n dc.w 2\nendif\nif !a\n dc.w 3\nendif\n",
       true},
      {"if of a forward name", "if later\n dc.w 1\nendif\nlater = 1\n", false},
      {"label_block, locals defined before use",
       " label_block\nf::\n_l: dc.w 1\n br _l\n label_block\ng:\n_l: br _l\n bne f\n", true},
      {"block and global labels", "a: dc.w 1\nb:: dc.w a\n label_block\n dc.w b\n", true},
      {"block label of another block", "a: dc.w 1\n label_block\n dc.w a\n", false},
      {"dc.b strings", " dc.b 'abc', \"Text, in Bytes\", 0\n dc.bw 'xy', 1\n dc.b 1\n", true},
      {"dc.l of names", "a = $12345\n dc.l a, a*3, @\n", true},
      {"odd as the last statement", " dc.w 1\n odd\n", true},
      {"list and nolist", "nolist\n dc.w 1\nlist\n dc.w 2\n", true},
      {"CR LF and lone CR", " dc.w 1\r\n dc.w 2\r dc.w 3\r\n; end", true},
      {"definitions of the command line with a forward reference", " dc.w later+debug\nlater:\n",
       true,
       [](MemFileSystem&, Job& job) {
         job.definitions = {{"debug", 7}};
       }},
      {"definitions of the command line", " dc.w debug\n", true,
       [](MemFileSystem&, Job& job) {
         job.definitions = {{"debug", 7}};
       }},
      {"records asked for", " dc.w 1\n", false,
       [](MemFileSystem&, Job& job) {
         static Records records;
         job.records = &records;
       }},
      {"too many words for the depth: no pass 2", " dc.w 1, 2, 3\n", false,
       [](MemFileSystem&, Job& job) { job.depth = 2; }},
      {"too many words for the depth, deferred", " dc.w later, 2, 3\nlater:\n", false,
       [](MemFileSystem&, Job& job) { job.depth = 2; }},
      {"the list file past the limit (site 42)", " dc.w 1\n dc.w 2\n dc.w 3\n dc.w 4\n", false,
       [](MemFileSystem& fs, Job&) { fs.limit = 100; }},
      {"the BIN file past the limit", " dc.b 'abcdefgh'\n dc.w 1\n", false,
       [](MemFileSystem& fs, Job&) { fs.limit = 9; }},
      {"the list file past the cap", " dc.w 1\n dc.w 2\n dc.w 3\n dc.w 4\n", false,
       [](MemFileSystem& fs, Job&) { fs.cap = 100; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(differential(c.source, c.prepare), c.ahead);
  }
}

// How a source is to be read: once, its forward references deferred and
// patched in; twice, since pass 2 could come out otherwise than what was
// deferred; or either way, where nothing asks for one of them. Every case
// must give what both passes give.
enum class Reading { Once, Twice, Either };

// A forward reference in every operand form, in every scope, inside
// expressions and assignments, with the counters, the list control and the
// line ends that the patched fields depend on.
TEST(Ahead, ForwardReferencesAreDeferred) {
  using enum Reading;
  const auto lines = [](int n, const std::string& line) {
    std::string s;
    for (int i = 0; i < n; ++i) s += line;
    return s;
  };
  // Scopes and blocks one after the other, each with its own _l and b,
  // used before they are defined.
  std::string many_scopes;
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    many_scopes += "s" + n + ":\n dc.w _l, b\n br _l\n_l: dc.w " + n + "\n";
    if (i % 4 == 3) many_scopes += " label_block\n";
    if (i % 4 == 0) many_scopes += "b = " + n + "\n";
  }
  const struct {
    const char* what;
    std::string source;
    Reading reading;
  } cases[] = {
      // Instructions: each operand position, alone and in expressions, and
      // the operands' bounds.
      {"three-operand instructions",
       " add later,1,2\n nadd 1,later,2\n and 1,2,later\n nand later+1,later,later-1\n"
       " or later*2,0,0\n nor 0,0,(later)\nlater: dc.w 3\n",
       Once},
      {"operands that trade places, and bit 15 of words 2 and 3",
       " and later,1,2\n and 1,later,2\n nand later,0,0\n nand 0,later,0\n nadd 0,0,later\n"
       " nor 0,later,later\n or later,later,0\nlater = $7fff\n",
       Once},
      {"instruction operands at their bounds", " add later,zero,later\nlater = $7fff\nzero = 0\n",
       Once},
      {"branches", " br later\n bcc later+1\n bne later-1\nlater: dc.w 1\n", Once},
      {"branch targets at their bounds", " br last\n bne zero\nlast = $7fff\nzero = 0\n", Once},
      // Data: every width, lone names, expressions, constants between them.
      {"dc.w", " dc.w later, 1, -later, later*2, 'ab'+later\nlater = $10\n", Once},
      {"operators of every kind pending in front of the forward name",
       " dc.w 1+2*later, 7-later-1, 2*(3+later)-1, ~later&$ff, !later, -(-later), 1<<later\n"
       " dc.w 100/later, 100\\later, 5>later, 5==later||0, 3&&later, (1|(2^later)), 2*3+later*4\n"
       " br 2*(later+1)-1\nx = 1+2*later\n dc.l 1-x*later\nlater = 3\n",
       Once},
      {"dc.w at its bounds", " dc.w big, -half\nbig = $ffff\nhalf = $8000\n", Once},
      {"dc.b, padded or not", " dc.b later, 'ab', later+1\n dc.b 1, later\nlater = $7f\n", Once},
      {"dc.b at its bounds", " dc.b top, -low\ntop = 255\nlow = 128\n", Once},
      {"dc.bw", " dc.bw later, 'x', -later\n dc.bw 'yz', later\nlater = 5\n", Once},
      {"dc.l", " dc.l later, later*$10001, -later, 1\nlater = $1234\n", Once},
      {"a character constant in dc.b", " dc.b 'a'+later, later+'b'\nlater = 1\n", Once},
      {"the most parentheses behind an operator",
       " dc.w later+" + std::string(19, '(') + "1" + std::string(19, ')') + "\nlater = 1\n", Once},
      {"dc.l of a long value assigned", "x = later*$10000\n dc.l x, x+later\nlater = $1234\n",
       Once},
      {"dc.l of a lone label", " dc.l later\n dc.w 0\nlater:\n", Once},
      // Scopes: the operand is evaluated where it stands, not where the name
      // was found last.
      {"locals", "f:\n br _l\n dc.w _l, _v\n_l: dc.w 1\n_v = 9\n", Once},
      {"the same local in two scopes", "f:\n br _l\n_l: dc.w 1\ng:\n br _l\n dc.w 0\n_l: dc.w 2\n",
       Once},
      {"a local of the same name in many scopes", many_scopes, Once},
      {"a dot name does not end the local scope", "f:\n br _l\n.d: dc.w 1\n_l: dc.w 2\n", Once},
      {"the same block label in two blocks",
       " dc.w a\na: dc.w 1\n label_block\n dc.w 0, a\na: dc.w a\n", Once},
      {"a global of a later block", " label_block\nf:\n br g\n label_block\ng:: dc.w 1\n", Once},
      {"a global assigned in a later block", " dc.w big\n label_block\nbig == $1234\n", Once},
      {"a block label shadows a global",
       " dc.w v\n label_block\n dc.w v\nv: dc.w 0\n label_block\nv:: dc.w 5\n", Once},
      {"locals in label blocks",
       " label_block\nf::\n br _l\n_l: dc.w 1\n label_block\ng:\n bne _l\n dc.w f\n_l: br _l\n",
       Once},
      {"a block symbol and a global of its name in a later block",
       " dc.w x\nx: dc.w x\n label_block\n dc.w x\nx:: dc.w x\n label_block\n dc.w x\n", Once},
      {"capitals, TABs and blanks in deferred operands",
       " dc.w LATER, Later\t+\t1, ( later * 2 )\n br\tLater\n add later , LATER , 1\nlater: dc.w "
       "1\n",
       Once},
      {"character constants folded inside parentheses", " dc.w ('A')+later, 'A'+later\nlater = 1\n",
       Once},
      // Assignments whose value refers forward: pass 2 gives the name its
      // value on the assignment's line, in the order of the lines.
      {"an assignment used before its forward name is defined", "x = later+1\n dc.w x\nlater = 2\n",
       Once},
      {"an assignment used after its forward name is defined", "x = later+1\nlater = 2\n dc.w x\n",
       Once},
      {"a chain of assignments", "a = b+1\nb = c+1\nc = 1\n dc.w b\n", Once},
      {"assignments in every scope",
       "f:\n_x = later+1\n dc.w _x\n label_block\ng:\nb = later*2\n dc.w b\n"
       "h == later-1\n br h\nlater == 3\n",
       Once},
      {"assignments with @ and @@",
       "x = later-@\n@ = $40\ny = @@+later\n dc.w x, y, @\nlater = $100\n", Once},
      {"an assignment of a name never defined, never used", "x = nowhere\n dc.w 1\n", Either},
      // The counters in deferred operands, as they stand at each operand.
      {"@ and @@",
       " dc.w later-@, later-@, @@+later\n@ = $100\n br @+later\n@@ = $20\n"
       " dc.l later-@@\nlater = 2\n",
       Once},
      {"@ within a statement of bytes and of longs",
       " dc.b 1, @+later, 2, later-@, 3\n dc.bw @+later, @+later\n dc.l @+later, @+later\n"
       " dc.w @-later\nlater = 3\n",
       Once},
      {"negative values", " dc.b -later\n dc.bw -later\n dc.w -later\n dc.l -later\nlater = 1\n",
       Once},
      {"a label on the line of its forward use", "x: dc.w later-x\ny: br later+y\nlater:\n", Once},
      {"a label high up", "@ = $7ff0\n dc.w later\n br later\n add later,0,0\nlater:\n", Once},
      // The list file: fields in lines that wrap, lines not listed, line ends.
      {"list lines that wrap",
       " dc.w 1,2,3,4,5,6,7,later,later+1,9\n dc.l 1,2,3,later\n"
       " dc.b 'abcdefghijk', later&$7f\n dc.bw 1,2,3,4,5,later&$7f\nlater = $4321\n",
       Once},
      {"nolist and list",
       " nolist\n dc.w later\n br later\n list\n dc.w later\n nolist\n nolist\n"
       " add later,1,1\n list\n dc.w later\n list\n dc.w later\nlater = 5\n",
       Once},
      {"CR LF and lone CR", " dc.w later\r\n br later\r add later,0,0\r\nlater: dc.w 1\r\n", Once},
      {"a last line without a line end", "later = 1\n dc.w 0\n dc.w 1\n br later", Once},
      {"forward on the last line without a line end", " dc.w 0\n br later\nlater = 1\n dc.w later",
       Once},
      {"a line of 160 bytes", " dc.w later ;" + std::string(146, 'c') + "\nlater = 1\n", Once},
      {"a forward reference in a block switched off",
       " if 0\n dc.w nowhere\n endif\n dc.w later\nlater = 1\n", Once},
      {"a known fill after a deferred operand", " dc.w later\n even 4, 1\n dc.w later\nlater = 1\n",
       Once},
      {"deferred operands far apart in both files",
       " dc.w later\n" + lines(1500, " dc.w 1\n") +
           " br later\n@ = 1\n even $10000\n dc.l later\n"
           " dc.w later\nlater = 1\n",
       Once},
      {"many deferred operands",
       lines(400, " dc.w later, later+1, 2\n br later\n add 1,later,2\n") + "later: dc.w 1\n",
       Once},
      // Read twice: what is deferred could come out otherwise in pass 2.
      {"a forward fill value", " dc.w 1\n even 2, later\nlater = 1\n", Twice},
      {"an @ name after a forward name", "@n = 1\n dc.w later+@n\n@n = 2\nlater = 0\n", Twice},
      {"an @ name in a forward assignment", "@n = 1\nx = later+@n\n@n = 2\n dc.w x\nlater = 0\n",
       Twice},
      {"an @ name assigned later, in an assignment", "x = @n\n@n = 1\n@n = 2\n dc.w x\n", Twice},
      // Either way: an @ name in front of the first forward name may be
      // evaluated in pass 1, where it has the value of its line.
      {"an @ name before a forward name", "@n = 1\n dc.w @n+later\n@n = 2\nlater = 0\n", Either},
      {"an @ name in a forward branch", "@n = 3\n br @n+later\n@n = 4\nlater = 1\n", Either},
      {"an @ name before a forward name in an assignment",
       "@n = 1\nx = @n+later\n@n = 2\n dc.w x\nlater = 0\n", Either},
      {"a pass-1 error after a deferred operand", " dc.w later\n x\nlater = 1\n", Either},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Whole, and a few bytes at a time, so that the reader's buffer ends
    // within the operands that are kept.
    for (std::size_t piece : {0, 3}) {
      SCOPED_TRACE("read in pieces of " + std::to_string(piece));
      const bool once =
          differential(c.source, [&](MemFileSystem& fs, Job&) { fs.read_piece = piece; });
      if (c.reading != Either) {
        EXPECT_EQ(once, c.reading == Once);
      }
    }
    if (c.reading == Once) {
      EXPECT_EQ(assemble_as(c.source, false).result.site, 0) << "no normal end";
    }
  }
}

// Deferred operands whose evaluation pass 2 stops at, in each operand form:
// pass 1 reads an operand no further than its first unknown name, so a
// fault behind it, a value out of range and a name defined nowhere show only
// in pass 2. The source is read again, and the run stops where pass 2 does.
TEST(Ahead, DeferredOperandsThatPassTwoStopsAt) {
  const std::string deep = std::string(20, '(') + "1" + std::string(20, ')');
  const struct {
    int site;
    int line;
    std::string source;
  } cases[] = {
      // A name never defined, or not visible, or without a value there.
      {57, 2, " dc.w later\n dc.w 1, nowhere\n br later\nlater:\n"},
      {57, 1, " dc.b later, nowhere\nlater = 1\n"},
      {57, 1, " dc.bw nowhere+later\nlater = 1\n"},
      {57, 1, " dc.l later, nowhere\nlater = 1\n"},
      {57, 1, " br nowhere\n"},
      {57, 3, " dc.w later\n dc.w 1\n bne later+nowhere\nlater:\n"},
      {57, 1, " add later,1,nowhere\nlater = 1\n"},
      {57, 1, " nand nowhere,later,1\nlater = 1\n"},
      {57, 2, "x = nowhere\n dc.w x\n"},
      {57, 1, " dc.w y\ny = z\nz = 1\n"},
      {57, 4, "a = b\nb = c\nc = 1\n dc.w a\n"},
      {57, 2, "f:\n bne _l\ng:\n_l: dc.w 1\n"},
      // An assignment of an ordinary name opens a local scope too.
      {57, 2, "f:\n br _l\nx = 5\n_l: dc.w 1\n"},
      {57, 2, "f:\n br _l\nx = later\n_l: dc.w 1\nlater = 1\n"},
      {57, 4, "f:\n_x = later\ng:\n dc.w _x\nlater = 1\n"},
      {57, 1, " dc.w a\n label_block\na: dc.w 1\n"},
      // Behind operators stacked before the name that is not there.
      {57, 1, " dc.w 1+nowhere\n"},
      {57, 1, " br (nowhere)\n"},
      {57, 1, " dc.w 2*(later+nowhere)\nlater = 1\n"},
      {57, 2, "f:\n dc.w 1+_l\ng:\n_l: dc.w 1\n"},
      // Values out of range.
      {40, 1, " br later\n@ = $8000\nlater:\n"},
      {40, 2, " dc.w later\n bcc later-2\nlater = 1\n"},
      {69, 1, " or 1,later,2\n@ = $8000\nlater:\n"},
      {69, 1, " nand later-2,1,2\nlater = 1\n"},
      {69, 1, " nor 1,2,later\nlater = $8000\n"},
      {47, 1, " dc.b later\nlater = $100\n"},
      {47, 1, " dc.b 'ab', -later\nlater = 129\n"},
      {49, 1, " dc.bw later\nlater = $100\n"},
      {49, 1, " dc.bw 1, -later\nlater = 129\n"},
      {50, 1, " dc.w later\nlater = $10000\n"},
      {50, 1, " dc.w 1, -later\nlater = $8001\n"},
      {50, 1, " dc.w later*later\nlater = $1000\n"},
      // Division by a forward 0.
      {70, 1, " dc.w 1/later\nlater = 0\n"},
      {70, 1, " dc.l 2*(1/later)\nlater = 0\n"},
      {70, 1, " dc.b 5\\later\nlater = 0\n"},
      {70, 1, " br 1/later\nlater = 0\n"},
      {70, 1, " add 1,1/later,1\nlater = 0\n"},
      {70, 1, "x = 1/later\nlater = 0\n"},
      {70, 1, " dc.w 1+6/(later-3)\nlater = 3\n"},
      // Faults of the expression behind a forward name.
      {58, 1, " dc.w later+" + deep + "\nlater = 1\n"},
      {59, 1, " dc.w later+\nlater = 1\n"},
      {60, 1, " dc.w later+)\nlater = 1\n"},
      {60, 1, " br later+)\nlater = 1\n"},
      {60, 1, "x = later+)\nlater = 1\n"},
      {61, 1, " dc.w later=1\nlater = 1\n"},
      {62, 1, " dc.l later!2\nlater = 1\n"},
      {63, 1, " dc.w later+1a\nlater = 1\n"},
      {66, 1, " dc.w (later\nlater = 1\n"},
      {60, 1, " add 1,later+),1\nlater = 1\n"},
      {65, 1, " dc.w later)2)\nlater = 1\n"},
      {66, 1, " br (later\nlater = 1\n"},
      {66, 1, "x = (later\nlater = 1\n"},
      {66, 1, " dc.w 1+(2*(later)\nlater = 1\n"},
      {67, 1, " dc.w later+'abcde'\nlater = 1\n"},
      // The first stop in the order of the lines, deferred or not.
      {70, 1, " dc.w 1/later\n dc.w nowhere\nlater = 0\n"},
      {57, 1, " dc.w nowhere\n dc.w 1/later\nlater = 0\n"},
      {40, 2, " dc.w later\n br $8000\n dc.w nowhere\nlater = 1\n"},
      {57, 1, " dc.w nowhere, 1/later\nlater = 0\n"},
      // A comment character within parentheses belongs to the operand.
      {63, 1, " dc.w (later;1)\nlater = 1\n"},
      // A line too long for pass 2, after a deferred operand.
      {79, 2, " br later\n;" + std::string(159, 'x') + "\nlater:\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_FALSE(differential(c.source));
    const Outcome full = assemble_as(c.source, false);
    EXPECT_EQ(full.result.site, c.site);
    EXPECT_EQ(full.result.line, c.line);
    EXPECT_TRUE(full.result.pass2) << "stopped in pass 1";
  }
}

// A program that writes ahead: labels for the symbol dump, code of every
// width, and a last line without a line end, which pass 1 reads but does not
// end. The same with deferred operands of every form in front of it, and
// with a forward fill value, which gives writing ahead up.
const std::string kWritesAhead =
    "base == $100\n"
    "start:: add base,2,3\n"
    "loop:   dc.w 1, start, loop\n"
    "        dc.b 'text', 0\n"
    "        dc.l base*3\n"
    "        br loop\n"
    "; the end";
const std::string kDefers =
    "        dc.w later, 1, later+1\n"
    "        dc.l later*3\n"
    "        br later\n"
    "        nadd 1,later,2\n"
    "        dc.b later, 2\n"
    "        dc.bw 'a', later\n"
    "size    = later+1\n"
    "        dc.w size, @-later\n"
    "f:      bne _l\n"
    "_l:     dc.w _l\n" +
    kWritesAhead + "\nlater:\n";
const std::string kGivesUp =
    "        dc.w 1\n        even 2, later\n" + kWritesAhead + "\nlater:\n";

// Deferred operands in a list file larger than the buffer of an output.
std::string long_defers() {
  std::string s;
  for (int i = 0; i < 100; ++i) s += "        dc.w later, @\n";
  return s + kDefers;
}
const std::string kDefersLong = long_defers();

const char* what(const std::string& source) {
  if (source == kDefersLong) return "defers, longer than a buffer";
  return source == kWritesAhead ? "writes ahead" : source == kDefers ? "defers" : "gives it up";
}

// The size of the list file, the larger of the two written ahead.
std::size_t list_size(const std::string& source) {
  return assemble_as(source, false).files.at("t.lst").size();
}

// Every byte offset of the list and BIN files where the run writes ahead; a
// few elsewhere, where the outputs are written as they always were.
std::vector<std::size_t> offsets(std::size_t size, bool every) {
  if (every) {
    std::vector<std::size_t> all(size + 2);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    return all;
  }
  return {0, 1, size / 2, size - 1, size, size + 1};
}

TEST(Ahead, FileFaultsGiveTheSameFiles) {
  for (const std::string& source : {kWritesAhead, kDefers, kGivesUp}) {
    SCOPED_TRACE(what(source));
    const bool ahead = source != kGivesUp;
    const std::size_t size = list_size(source);
    ASSERT_GT(size, 200u);
    for (const char* out : {"t.lst", "t.bin", "mem.mem", "mem.sch"}) {
      SCOPED_TRACE(out);
      const bool written_ahead = ahead && std::string(out).rfind("t.", 0) == 0;
      for (std::size_t at : offsets(size, written_ahead)) {
        SCOPED_TRACE("writes fail from byte " + std::to_string(at));
        differential(source, [&](MemFileSystem& fs, Job&) { fs.fail_at[out] = at; });
      }
      EXPECT_EQ(differential(source, [&](MemFileSystem& fs, Job&) { fs.fail_close.insert(out); }),
                ahead);
      const bool went =
          differential(source, [&](MemFileSystem& fs, Job&) { fs.locked.insert(out); });
      EXPECT_EQ(went, ahead && !written_ahead);
    }
    // The source cannot be opened again for pass 2 (site 2); the BIN file
    // cannot be read back for the memory files.
    EXPECT_FALSE(differential(source, [](MemFileSystem& fs, Job&) { fs.fail_reads["t.mac"] = 1; }));
    differential(source, [](MemFileSystem& fs, Job&) { fs.fail_reads["t.bin"] = 0; });
  }
}

// An output that would grow past the in-memory limit stops the run with site
// 42 on the line being assembled, or, within the symbol dump, on the last; one
// past the cap throws. Limits and caps of every size up to the list file's.
// The offsets of a list file longer than an output's buffer where its
// bytes are handed on: around the buffer's end, and from the last deferred
// operand to the end, through the symbol dump.
std::vector<std::size_t> long_offsets(std::size_t size) {
  std::vector<std::size_t> at = offsets(size, false);
  for (std::size_t i = 4096 - 64; i <= 4096 + 64; ++i) at.push_back(i);
  for (std::size_t i = size - 400; i <= size + 1; ++i) at.push_back(i);
  return at;
}

TEST(Ahead, LimitsAndCapsGiveTheSameStop) {
  for (const std::string& source : {kWritesAhead, kDefers, kDefersLong, kGivesUp}) {
    SCOPED_TRACE(what(source));
    const std::size_t size = list_size(source);
    for (std::size_t n :
         source == kDefersLong ? long_offsets(size) : offsets(size, source != kGivesUp)) {
      if (n == 0) continue;  // no limit
      SCOPED_TRACE("limit " + std::to_string(n));
      differential(source, [&](MemFileSystem& fs, Job&) { fs.limit = n; });
      SCOPED_TRACE("cap " + std::to_string(n));
      differential(source, [&](MemFileSystem& fs, Job&) { fs.cap = n; });
    }
  }
  // Each list line is 48 bytes here: the third takes the list past 100.
  const Outcome o = assemble_as(" dc.w 1\n dc.w 2\n dc.w 3\n dc.w 4\n", true,
                                [](MemFileSystem& fs, Job&) { fs.limit = 100; });
  EXPECT_EQ(o.result.site, 42);
  EXPECT_EQ(o.result.line, 3);
  EXPECT_EQ(o.over_limit, std::set<std::string>{"t.lst"});
  EXPECT_EQ(o.files.at("t.lst").size(), 100u);
}

// Outputs larger than the in-memory buffers, written ahead, under faults at
// the buffers' edges and between them.
TEST(Ahead, FaultsInLargeOutputs) {
  // Without forward references, and with a deferred operand on nearly
  // every line, whose fields fall on the buffers' edges too.
  for (const char* kind : {"data-back", "data"}) {
    SCOPED_TRACE(kind);
    const std::string source = workload(kind, 1500);
    const Outcome whole = assemble_as(source, true);
    EXPECT_TRUE(whole.result.ahead);
    const std::size_t lst = whole.files.at("t.lst").size();
    const std::size_t bin = whole.files.at("t.bin").size();
    ASSERT_GT(bin, 3 * 4096u);
    std::vector<std::size_t> edges = {0, 1, 4095, 4096, 4097, 8192, bin - 1, bin, lst - 1, lst};
    for (std::size_t at = 0; at < lst; at += 9973) edges.push_back(at);
    for (std::size_t at : edges) {
      SCOPED_TRACE("at " + std::to_string(at));
      differential(source, [&](MemFileSystem& fs, Job&) { fs.fail_at["t.lst"] = at; });
      differential(source, [&](MemFileSystem& fs, Job&) { fs.fail_at["t.bin"] = at; });
      differential(source, [&](MemFileSystem& fs, Job&) { fs.limit = at + 1; });
      differential(source, [&](MemFileSystem& fs, Job&) { fs.cap = at + 1; });
    }
  }
}

// Deferred fields at every offset around the 64 KiB mark of the list file
// and of the BIN file, where the copy of an output reads on.
TEST(Ahead, DeferredFieldsAcrossTheOutputs) {
  // The long first, so that it begins on the mark of the BIN file or 2, 4
  // or 6 bytes before it.
  const std::string deferred =
      " dc.l later\n dc.w later,later,later,later,later,later,later,later\n"
      " add later,later,later\nlater = $1234\n";
  std::string lines;
  for (int i = 0; i < 1361; ++i) lines += " dc.w 1\n";
  std::size_t lowest = static_cast<std::size_t>(-1), highest = 0;
  for (int pad = 0; pad < 64; ++pad) {
    SCOPED_TRACE("a comment of " + std::to_string(pad));
    const std::string source =
        lines + ";" + std::string(static_cast<std::size_t>(pad), 'x') + "\n" + deferred;
    EXPECT_TRUE(differential(source));
    const std::string lst = assemble_as(source, false).files.at("t.lst");
    const std::size_t at = lst.find("dc.w later");
    ASSERT_NE(at, std::string::npos);
    lowest = std::min(lowest, at);
    highest = std::max(highest, at);
  }
  // The first field of the line of dc.w begins 21 bytes before its source
  // text; it takes 5.
  EXPECT_LT(lowest - 21, 65536u - 5) << "the first field does not begin before the mark";
  EXPECT_GT(highest - 21, 65536u) << "the first field does not begin behind the mark";
  // 32767 words of fill (65534 bytes), then words up to the mark and
  // across it.
  for (int words = 0; words < 4; ++words) {
    SCOPED_TRACE(std::to_string(words) + " words after the fill");
    std::string source = "@ = 1\n even $8000\n";
    for (int i = 0; i < words; ++i) source += " dc.w 0\n";
    EXPECT_TRUE(differential(source + deferred));
  }
}

// A scratch file that stands in for another one: it loses every byte from
// `lose_from` on, as a full disk would, cannot read back any from
// `unreadable_from` on, and, when `unpatchable`, cannot take bytes in
// place; it counts the bytes it is given.
class LosingScratch : public Scratch {
 public:
  static constexpr std::size_t kNever = static_cast<std::size_t>(-1);
  LosingScratch(std::unique_ptr<Scratch> kept, std::size_t lose_from, std::size_t unreadable_from,
                bool unpatchable, std::size_t& given)
      : Scratch(64),
        kept_(std::move(kept)),
        lose_from_(lose_from),
        unreadable_from_(unreadable_from),
        unpatchable_(unpatchable),
        given_(given) {}
  ~LosingScratch() override { close_quietly(); }
  int64_t read_at(uint64_t at, unsigned char* to, std::size_t n) override {
    if (at >= unreadable_from_) return -1;
    return kept_->read_at(at, to, std::min<uint64_t>(n, unreadable_from_ - at));
  }
  bool write_at(uint64_t at, const unsigned char* from, std::size_t n) override {
    return !unpatchable_ && kept_->write_at(at, from, n);
  }

 protected:
  bool sink(const unsigned char* data, std::size_t n) override {
    const std::size_t at = given_;
    given_ += n;
    const std::size_t keep = at >= lose_from_ ? 0 : std::min(n, lose_from_ - at);
    kept_->write(reinterpret_cast<const char*>(data), keep);
    return kept_->settle() && keep == n;
  }
  bool finish() override { return kept_->settle(); }
  bool read_back(OutStream& to) override {
    if (unreadable_from_ == kNever) return kept_->copy_to(to);
    unsigned char buf[256];
    uint64_t at = 0;
    for (int64_t n; (n = read_at(at, buf, sizeof buf)) > 0; at += static_cast<uint64_t>(n))
      to.write(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    return at == given_;
  }

 private:
  std::unique_ptr<Scratch> kept_;
  std::size_t lose_from_;
  std::size_t unreadable_from_;
  bool unpatchable_;
  std::size_t& given_;
};

// Files in memory whose scratch files are counted in the order they are
// opened: the `broken`-th cannot be made (`unmade`), loses every byte from
// `lose_from` on, cannot read back any from `unreadable_from` on, or cannot
// take bytes in place (`unpatchable`). `given` holds the bytes each scratch
// file was given.
struct LosingScratchFiles : MemFileSystem {
  int broken = -1;
  bool unmade = false;
  std::size_t lose_from = LosingScratch::kNever;
  std::size_t unreadable_from = LosingScratch::kNever;
  bool unpatchable = false;
  std::deque<std::size_t> given;
  std::unique_ptr<Scratch> open_scratch(const std::string& name) override {
    const bool this_one = static_cast<int>(given.size()) == broken;
    given.push_back(0);
    if (this_one && unmade) return nullptr;
    auto kept = MemFileSystem::open_scratch(name);
    if (!kept) return nullptr;
    constexpr std::size_t never = LosingScratch::kNever;
    return std::make_unique<LosingScratch>(std::move(kept), this_one ? lose_from : never,
                                           this_one ? unreadable_from : never,
                                           this_one && unpatchable, given.back());
  }
};

// Each scratch file of a run that writes ahead and one that defers (the
// list and BIN files and whatever holds the deferred operands) cannot be
// made, or loses its bytes from every offset on: the run gives what both
// passes give.
TEST(Ahead, ScratchFileFaultsGiveTheSameFiles) {
  for (const std::string& source : {kWritesAhead, kDefers}) {
    SCOPED_TRACE(what(source));
    const Outcome full = assemble_as(source, false);
    LosingScratchFiles clean;
    const Outcome through = assemble_in(clean, source, true);
    expect_same(through, full);
    EXPECT_TRUE(through.result.ahead);
    ASSERT_GE(clean.given.size(), 2u);
    for (std::size_t nth = 0; nth < clean.given.size(); ++nth) {
      SCOPED_TRACE("scratch file " + std::to_string(nth) + " of " +
                   std::to_string(clean.given.size()));
      const auto faulty = [&](bool unmade, std::size_t lose_from) {
        LosingScratchFiles fs;
        fs.broken = static_cast<int>(nth);
        fs.unmade = unmade;
        fs.lose_from = lose_from;
        expect_same(assemble_in(fs, source, true), full);
      };
      faulty(true, 0);
      for (std::size_t at = 0; at <= clean.given[nth]; ++at) {
        SCOPED_TRACE("loses bytes from " + std::to_string(at));
        faulty(false, at);
        if (testing::Test::HasFailure()) return;
      }
    }
  }
}

// A scratch file of a run that defers, whose bytes cannot all be read back
// (a read from any offset on fails) or cannot be patched in place: the run
// gives what both passes give, or, where the outputs were being made
// already, it leaves them short and stops with site 41, never with wrong
// bytes or "Normales Ende".
TEST(Ahead, ScratchFilesThatCannotBeReadBackOrPatched) {
  const Outcome full = assemble_as(kDefers, false);
  ASSERT_EQ(full.result.site, 0);
  LosingScratchFiles clean;
  ASSERT_TRUE(assemble_in(clean, kDefers, true).result.ahead);
  int short_outputs = 0;
  const auto check = [&](LosingScratchFiles& fs) {
    const Outcome o = assemble_in(fs, kDefers, true);
    if (o.result.site != 41) return expect_same(o, full);
    ++short_outputs;
    EXPECT_TRUE(o.result.ahead);
    EXPECT_EQ(o.console,
              "\n Pass 1\n Pass 2\n" +
                  message_line(41, "Datei konnte nicht geschrieben werden", full.result.line));
    for (const char* out : {"t.lst", "t.bin"}) {
      const std::string& got = o.files.at(out);
      const std::string& whole = full.files.at(out);
      EXPECT_EQ(got, whole.substr(0, got.size())) << out;
    }
    EXPECT_TRUE(o.files.at("t.lst").size() < full.files.at("t.lst").size() ||
                o.files.at("t.bin").size() < full.files.at("t.bin").size());
    EXPECT_FALSE(o.files.count("mem.mem"));
  };
  for (std::size_t nth = 0; nth < clean.given.size(); ++nth) {
    SCOPED_TRACE("scratch file " + std::to_string(nth));
    {
      SCOPED_TRACE("cannot be patched");
      LosingScratchFiles fs;
      fs.broken = static_cast<int>(nth);
      fs.unpatchable = true;
      check(fs);
    }
    for (std::size_t at = 0; at < clean.given[nth]; ++at) {
      SCOPED_TRACE("unreadable from byte " + std::to_string(at));
      LosingScratchFiles fs;
      fs.broken = static_cast<int>(nth);
      fs.unreadable_from = at;
      check(fs);
      if (testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(short_outputs, 0) << "no fault reached the outputs";
}

// A scratch file whose bytes cannot all be read back: it hands over the first
// `readable` of them and then fails.
class BrokenScratch : public Scratch {
 public:
  explicit BrokenScratch(std::size_t readable) : Scratch(4096), readable_(readable) {}
  ~BrokenScratch() override { close_quietly(); }

 protected:
  bool sink(const unsigned char* data, std::size_t n) override {
    kept_.append(reinterpret_cast<const char*>(data), n);
    return true;
  }
  bool finish() override { return true; }
  bool read_back(OutStream& to) override {
    to.write(kept_.data(), std::min(readable_, kept_.size()));
    return false;
  }

 private:
  std::size_t readable_;
  std::string kept_;
};

// Files in memory where the scratch file of one output breaks.
struct BrokenScratchFiles : MemFileSystem {
  std::string broken;
  std::size_t readable = 0;
  std::unique_ptr<Scratch> open_scratch(const std::string& name) override {
    if (name == broken) return std::make_unique<BrokenScratch>(readable);
    return MemFileSystem::open_scratch(name);
  }
};

// A scratch file that cannot be read back leaves its output short, and the
// run stops with site 41 when that output is closed, as after a write to it
// that failed; never with "Normales Ende".
TEST(Ahead, AScratchFileThatCannotBeReadBackLosesOutput) {
  const Outcome full = assemble_as(kWritesAhead, false);
  ASSERT_EQ(full.result.site, 0);
  for (const std::string broken : {"t.lst", "t.bin"}) {
    const std::string& whole = full.files.at(broken);
    for (std::size_t readable : {std::size_t{0}, std::size_t{1}, whole.size() / 2}) {
      SCOPED_TRACE(broken + ", " + std::to_string(readable) + " bytes readable");
      MemConsole con;
      BrokenScratchFiles fs;
      fs.broken = broken;
      fs.readable = readable;
      fs.files["t.mac"] = kWritesAhead;
      fs.files["mem.org"] = kTemplate;
      Job job;
      job.files = {"t.mac", "t.lst", "t.bin"};
      const Result r = std::make_unique<Assembler>(con, fs)->run(job);
      EXPECT_TRUE(r.ahead);
      EXPECT_EQ(r.site, 41);
      EXPECT_EQ(r.line, full.result.line);
      EXPECT_EQ(con.out, "\n Pass 1\n Pass 2\n" +
                             message_line(41, "Datei konnte nicht geschrieben werden", r.line));
      const std::string& got = fs.files.at(broken);
      EXPECT_LT(got.size(), whole.size());
      EXPECT_EQ(got, whole.substr(0, got.size()));
      EXPECT_FALSE(fs.has("mem.mem"));
    }
  }
}

}  // namespace
}  // namespace orvik::test
