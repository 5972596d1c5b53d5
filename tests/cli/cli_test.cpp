// The command-line mode: options and file names, and the real program run as
// build scripts and editors run it. The dialogue (no arguments) stays as it
// is, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli.hpp"
#include "e2e_support.hpp"
#include "help.hpp"
#include "memory_run.hpp"
#include "support.hpp"

namespace orvik::test {
namespace {

// Read from the source tree by an absolute macro path, so the tests that copy the example into
// temporary directories do not depend on where the test program is started.
std::string example_source() {
  return read_file(std::string(ORVIK_SOURCE_DIR) + "/examples/blink.mac");
}
std::string example_template() {
  return read_file(std::string(ORVIK_SOURCE_DIR) + "/examples/mem.org");
}
// The stored output of the example, byte for byte. A deliberate change to the list, BIN or memory
// image format needs these files renewed, and the README with them, since the last test compares
// it with the same list file.
std::string fixture(const std::string& name) {
  return read_file(std::string(ORVIK_FIXTURES) + "/blink/" + name);
}

// What standard output shows of a run after the prompt.
std::string run_lines(int site, const char* text, int line, bool pass2 = true) {
  // An error in pass 1 ends the run before " Pass 2" is printed, so tests of such errors pass
  // false. Banner and prompt are not included: only the dialogue prints them, and its tests put
  // them in front.
  return std::string("\n Pass 1\n") + (pass2 ? " Pass 2\n" : "") + message_line(site, text, line);
}

// parse_options returns the text of the error, empty when there is none, and fills the Options it
// is given. A help or version request settles the run: "-x" after "--version" is not reported,
// although "-x" alone is refused. After "--" even "--help" is a file name.
TEST(CommandLineOptions, ParsesOptionsAndFile) {
  struct Case {
    std::vector<std::string> args;
    Options::Action action;
    std::string file;
  };
  const Case cases[] = {
      {{"prog"}, Options::Action::Assemble, "prog"},
      {{"-h"}, Options::Action::Help, ""},
      {{"--help", "prog"}, Options::Action::Help, ""},
      {{"prog", "--version", "-x"}, Options::Action::Version, ""},
      {{"--", "-prog"}, Options::Action::Assemble, "-prog"},
      {{"--", "--help"}, Options::Action::Assemble, "--help"},
  };
  for (const Case& c : cases) {
    // A fresh object for each case, so that no action or file name is carried over from the case
    // before.
    Options o;
    EXPECT_EQ(parse_options(c.args, o), "") << c.args[0];
    EXPECT_EQ(o.action, c.action) << c.args[0];
    // The file name counts only when something is assembled; for help and version its value is
    // left open.
    if (c.action == Options::Action::Assemble) {
      EXPECT_EQ(o.file, c.file) << c.args[0];
    }
  }
}

// The expected texts have no "orvik: " prefix and no hint about --help; the program adds both, as
// the usage error test below shows.
TEST(CommandLineOptions, RefusesWhatIsNoAssembly) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{"-x", "prog"}, "unknown option '-x'"},
      {{"prog", "--verbose"}, "unknown option '--verbose'"},
      {{"a", "b"}, "only one FILE may be given ('a', 'b')"},
      {{"--", "a", "b"}, "only one FILE may be given ('a', 'b')"},
      {{"--"}, "no FILE given"},
      {{"-"}, "'-' (standard input) cannot be assembled: name a file"},
  };
  for (const Case& c : cases) {
    Options o;
    EXPECT_EQ(parse_options(c.args, o), c.error) << c.args[0];
  }
}

// Only the last full stop of the last path component begins an extension, and not when it is the
// component's first character. Without an extension ".mac" is added; with one the source name
// stays as given. List and BIN file replace the extension: "a.b.c" is read as it stands and gives
// "a.b.lst" and "a.b.bin".
TEST(CommandLineFiles, NamesListAndBinAfterTheFile) {
  struct Case {
    const char* file;
    const char* source;
    const char* list;
    const char* bin;
  };
  const Case cases[] = {
      {"prog", "prog.mac", "prog.lst", "prog.bin"},
      {"prog.mac", "prog.mac", "prog.lst", "prog.bin"},
      {"prog.asm", "prog.asm", "prog.lst", "prog.bin"},
      {"averylongname", "averylongname.mac", "averylongname.lst", "averylongname.bin"},
      {"src/prog", "src/prog.mac", "src/prog.lst", "src/prog.bin"},
      // A full stop in a directory is no extension of the file.
      {"v1.2/prog", "v1.2/prog.mac", "v1.2/prog.lst", "v1.2/prog.bin"},
      {"v1.2/prog.s", "v1.2/prog.s", "v1.2/prog.lst", "v1.2/prog.bin"},
      {"my dir/my prog", "my dir/my prog.mac", "my dir/my prog.lst", "my dir/my prog.bin"},
      // A leading full stop begins the name.
      {".prog", ".prog.mac", ".prog.lst", ".prog.bin"},
      {"a.b.c", "a.b.c", "a.b.lst", "a.b.bin"},
  };
  for (const Case& c : cases) {
    FileNames n;
    EXPECT_EQ(file_names(c.file, n), "") << c.file;
    EXPECT_EQ(n.source, c.source);
    EXPECT_EQ(n.list, c.list);
    EXPECT_EQ(n.bin, c.bin);
  }
  FileNames n;
  // Because "x.lst" already has an extension, it is the source name itself, and replacing the
  // extension by ".lst" gives the same name again. The clash shows from the names alone, without a
  // look at the disk.
  EXPECT_EQ(file_names("x.lst", n), "'x.lst' would be overwritten by its own list or BIN file");
  EXPECT_EQ(file_names("d/x.bin", n), "'d/x.bin' would be overwritten by its own list or BIN file");
  EXPECT_EQ(file_names("dir/", n), "'dir/' names no file");
  EXPECT_EQ(file_names("dir/..", n), "'dir/..' names no file");
  EXPECT_EQ(file_names(".", n), "'.' names no file");
}

// The whole mode in memory: status, console and diagnostic.
TEST(CommandLineRun, ReportsTheMessageLineAndOneDiagnostic) {
  // One CliRun serves both runs below, with its files and console held in memory.
  CliRun r;
  r.fs.files["p.mac"] = "a: dc.w 1\n\na: dc.w 2\n";
  r.fs.files["mem.org"] = "";
  Outcome out = r.run({"p.mac"});
  EXPECT_EQ(out.status, kExitError);
  EXPECT_FALSE(out.complete);
  EXPECT_FALSE(out.pass2);
  EXPECT_EQ(r.con.out, run_lines(75, "Label doppelt definiert", 3, false));
  EXPECT_EQ(out.diagnostic, "p.mac:3:1: error: Label doppelt definiert [75]\np.mac:3:1: note: " +
                                explain_site(75, "a") + "\n");

  r.fs.files["p.mac"] = "a: dc.w 1\n";
  out = r.run({"p.mac"});
  EXPECT_EQ(out.status, kExitOk);
  EXPECT_TRUE(out.complete);
  EXPECT_EQ(r.con.out, run_lines(0, "Normales Ende", 2));
  EXPECT_EQ(out.diagnostic, "");
  // The length is given because the text begins with a zero byte, which would end a plain literal.
  // The word 1 is stored high byte first, as 00 01.
  EXPECT_EQ(r.file("p.bin"), std::string("\0\1", 2));
}

// ---- the real program ------------------------------------------------------

TEST(CommandLineProgram, AssemblesTheExampleLikeTheDialogue) {
  TempDir cli, dialogue;
  for (const TempDir* d : {&cli, &dialogue}) {
    d->write("blink.mac", example_source());
    d->write("mem.org", example_template());
  }
  // The command line takes the name with its extension, while the dialogue asks for it without and
  // adds ".mac" itself. Both must read the same file.
  ProcResult c = run_orvik(cli, {"blink.mac"}, "");
  ProcResult d = run_orvik(dialogue, {}, "blink\n");
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(c.out, run_lines(0, "Normales Ende", 53));
  // The dialogue: banner, prompt and then the same lines, exit status 0.
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.err, "");
  EXPECT_EQ(d.out, banner_and_prompt() + c.out);
  EXPECT_EQ(cli.read("blink.lst"), fixture("blink.lst"));
  EXPECT_EQ(cli.read("blink.bin"), fixture("blink.bin"));
  EXPECT_EQ(cli.read("mem.mem"), fixture("mem.mem"));
  for (const char* f : {"blink.lst", "blink.bin", "mem.mem", "mem.sch"})
    EXPECT_EQ(cli.read(f), dialogue.read(f)) << f;
  // Equal contents would not show an extra file, such as a temporary one left behind, so the names
  // are compared too.
  EXPECT_EQ(cli.entries(), dialogue.entries());
}

TEST(CommandLineProgram, ErrorGivesStatusOneAndTheDiagnosticLine) {
  TempDir dir;
  dir.write("prog.mac", "; two labels of one name\nx:  dc.w 1\n\n\nx:  dc.w 2\n");
  dir.write("mem.org", "");
  ProcResult r = run_orvik(dir, {"prog"}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, run_lines(75, "Label doppelt definiert", 5, false));
  EXPECT_EQ(r.err, "prog.mac:5:1: error: Label doppelt definiert [75]\nprog.mac:5:1: note: " +
                       explain_site(75, "x") + "\n");
  EXPECT_FALSE(dir.exists("prog.lst"));  // an error in pass 1 leaves none

  // The dialogue reports the same error with exit status 0, nothing on
  // standard error.
  ProcResult d = run_orvik(dir, {}, "prog\n");
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.err, "");
  EXPECT_EQ(d.out, banner_and_prompt() + r.out);
}

TEST(CommandLineProgram, FilesStandNextToTheSourceMemoryFilesInTheCurrentDirectory) {
  TempDir dir;
  // The missing label is only found in pass 2. Its column is that of the operand: eight blanks and
  // "br " fill columns 1 to 11, so "later" begins in column 12.
  dir.write("my dir/v1.2/my prog.mac", "        dc.w $1234\n        br later\n");
  // No newline after the placeholder, so the filled file is exactly its 64 hexadecimal digits.
  dir.write("mem.org", "?0000");
  ProcResult r = run_orvik(dir, {"my dir/v1.2/my prog"}, "");
  // An error in pass 2 names the path as given, with the ".mac" added.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "my dir/v1.2/my prog.mac:2:12: error: Label nicht gefunden [57]\n"
            "my dir/v1.2/my prog.mac:2:12: note: " +
                explain_site(57, "later") + "\n");
  // Unlike an error in pass 1, one in pass 2 leaves the list file; the BIN file is missing in both
  // cases.
  EXPECT_FALSE(dir.exists("my dir/v1.2/my prog.bin"));
  EXPECT_TRUE(dir.exists("my dir/v1.2/my prog.lst"));

  dir.write("my dir/v1.2/my prog.mac", "        dc.w $1234\nlater:  br later\n");
  r = run_orvik(dir, {"my dir/v1.2/my prog"}, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The branch stands at word 1 and leads to itself, which gives $8001; both words are stored high
  // byte first.
  EXPECT_EQ(dir.read("my dir/v1.2/my prog.bin"), "\x12\x34\x80\x01");
  EXPECT_EQ(dir.read("mem.mem"), "@0000\r\n1234\r\n8001\r\n");
  // Bit 0 of the words 1234 and 8001: only word 1 has it.
  EXPECT_EQ(dir.read("mem.sch"), std::string(63, '0') + "2");
  // entries() names the directory but not what is in it, so the files inside are checked one by
  // one.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"mem.mem", "mem.org", "mem.sch", "my dir"}));
  // Nothing else in the source's directory; no file named after "v1".
  EXPECT_FALSE(dir.exists("my dir/v1.lst"));
  EXPECT_FALSE(dir.exists("my dir/v1.2/mem.mem"));
}

TEST(CommandLineProgram, FailuresOutsideTheSourceGiveStatusOne) {
  TempDir dir;
  // The console shows the message line of the dialogue; standard error names
  // the file and the reason.
  ProcResult r = run_orvik(dir, {"nosuch"}, "");
  EXPECT_EQ(r.status, 1);
  // No pass is announced, since the source is opened before pass 1 begins.
  EXPECT_EQ(r.out, "\n\n1 : Quelltextdatei konnte nicht geoeffnet werden in Zeile 1\n");
  EXPECT_EQ(r.err, "orvik: cannot read 'nosuch.mac': No such file or directory\n");

  // A template named that cannot be opened is found before the first pass:
  // nothing is assembled, nothing written.
  dir.write("p.mac", "        dc.w 1\n");
  // Naming a template makes it required. Without the option a missing mem.org gives only a note,
  // and the run still succeeds.
  r = run_orvik(dir, {"--template=mem.org", "p.mac"}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "orvik: cannot open template 'mem.org': No such file or directory\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"p.mac"}));
}

TEST(CommandLineProgram, UsageErrorsGiveStatusTwoAndTouchNothing) {
  TempDir dir;
  // Both files hold valid source, so a run that was not refused would assemble them and write over
  // them.
  dir.write("x.lst", "        dc.w 1\n");
  dir.write("mem.mem", "        dc.w 1\n");
  dir.write("mem.org", "");
  std::filesystem::create_directory(dir / "src.d");
  const std::vector<std::string> before = dir.entries();
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // "./mem.mem" is spelt differently from the output "mem.mem" but is the same file, so comparing
  // the two names as text would miss it.
  const Case cases[] = {
      {{"-x", "x"}, "orvik: unknown option '-x'\n"},
      {{"--"}, "orvik: no FILE given\n"},
      {{"a", "b"}, "orvik: only one FILE may be given ('a', 'b')\n"},
      {{"x.lst"}, "orvik: 'x.lst' would be overwritten by its own list or BIN file\n"},
      {{"./mem.mem"}, "orvik: './mem.mem' would be overwritten by the output file 'mem.mem'\n"},
      // A directory opens like an empty file: refused, not assembled.
      {{"src.d"}, "orvik: 'src.d' is a directory\n"},
  };
  for (const Case& c : cases) {
    ProcResult r = run_orvik(dir, c.args, "");
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(r.err, std::string(c.error) + "Try 'orvik --help'.\n") << c.args[0];
    EXPECT_EQ(dir.entries(), before) << c.args[0];
  }
  // The list of names stays the same when a file is overwritten; only the contents show that it
  // was left alone.
  EXPECT_EQ(dir.read("x.lst"), "        dc.w 1\n");
  EXPECT_EQ(dir.read("mem.mem"), "        dc.w 1\n");
}

TEST(CommandLineProgram, RefusesASourceLinkedToItsOwnListFile) {
  TempDir dir;
  dir.write("real.txt", "        dc.w 1\n");
  dir.write("mem.org", "");
  // The names p.mac and p.lst differ, so the check by name finds nothing. Only following both
  // links shows that writing the list would destroy the source.
  std::filesystem::create_symlink("real.txt", dir / "p.mac");
  std::filesystem::create_symlink("real.txt", dir / "p.lst");
  ProcResult r = run_orvik(dir, {"p"}, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "orvik: 'p.mac' would be overwritten by the output file 'p.lst'\n"
            "Try 'orvik --help'.\n");
  EXPECT_EQ(dir.read("real.txt"), "        dc.w 1\n");
}

TEST(CommandLineProgram, HelpAndVersion) {
  TempDir dir;
  for (const char* opt : {"-h", "--help"}) {
    ProcResult r = run_orvik(dir, {opt}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kUsageText);
    // A search backwards from position 0 can match only at the start, so this tests how the text
    // begins.
    EXPECT_EQ(r.out.rfind("usage: orvik [options] FILE\n", 0), 0u);
    EXPECT_EQ(r.err, "");
  }
  ProcResult r = run_orvik(dir, {"--version"}, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "orvik Version 0.01\n");
  EXPECT_TRUE(dir.entries().empty());
}

// README shows the list file of the example: it must be the real one.
TEST(Readme, ShowsTheListFileOfTheExample) {
  const std::string readme = read_file(std::string(ORVIK_SOURCE_DIR) + "/README.md");
  const std::string marker = "<!-- list file of examples/blink.mac -->\n```text\n";
  const std::size_t at = readme.find(marker);
  // The test must stop here: with npos the sum below would wrap round to a small number and the
  // search would begin at a wrong place.
  ASSERT_NE(at, std::string::npos);
  const std::size_t begin = at + marker.size();
  // The newline before the closing fence belongs to the search text and is left out of the
  // comparison. A list file that ends in a newline therefore needs an empty line before the fence.
  const std::size_t end = readme.find("\n```\n", begin);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(readme.substr(begin, end - begin), fixture("blink.lst"));
}

}  // namespace
}  // namespace orvik::test
