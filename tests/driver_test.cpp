// The driver: the name typed at the prompt, the two passes over the source,
// the files of pass 2 and the way every run ends.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support.hpp"

namespace orvik::test {
namespace {

using namespace std::string_literals;

const std::string E(40, ' ');  // a list line without code, up to the echo
const std::string kBothPasses = "\n Pass 1\n Pass 2\n";

// The name ends at LF, CR, a full stop or the end of input; its first 8
// characters are kept, and nothing behind a full stop is read.
TEST(Name, IsReadCharacterByCharacter) {
  const struct {
    std::string typed;
    std::string name;  // the name before ".mac"
    std::size_t read;  // characters taken from the console
  } cases[] = {
      {"prog\n", "prog", 5},
      {"prog\r\n", "prog", 5},
      {"prog.asm\nmore\n", "prog", 5},
      {"abcdefgh.mac\n", "abcdefgh", 9},
      {"abcdefghijk\n", "abcdefgh", 12},
      {"abcdefghijk.x\n", "abcdefgh", 12},
      {"\n", "", 1},
      {".\n", "", 1},
      {" prog\n", " prog", 6},
      {"P r\tg\n", "P r\tg", 6},  // no folding, blanks and TABs kept
      {"\xc4\xf6\n", "\xc4\xf6", 3},
      {"prog", "prog", 4},  // the end of input ends the name
      {"", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    MemRun r("", c.typed, c.name + ".mac");
    r.run();
    EXPECT_EQ(r.tail(), kBothPasses + message_line(0, "Normales Ende", 1));
    EXPECT_EQ(r.con.pos, c.read);
    EXPECT_EQ(r.file(c.name + ".lst"), "\n");
    EXPECT_EQ(r.file(c.name + ".bin"), "");
    EXPECT_EQ(r.fs.files.size(), 6u);  // .mac .lst .bin mem.org mem.mem mem.sch
  }
}

// A source that cannot be opened stops the run before pass 1 and creates
// nothing. A name holding a NUL byte names no file.
TEST(Driver, MissingSourceStopsBeforePassOne) {
  for (const std::string& typed : {"prog\n"s, "ab\0cd\n"s}) {
    MemRun r("", typed, "other.mac");
    r.fs.files["ab"] = "";
    r.run();
    EXPECT_EQ(r.con.out, banner_and_prompt() +
                             message_line(1, "Quelltextdatei konnte nicht geoeffnet werden", 1));
    EXPECT_EQ(r.fs.files.size(), 3u);  // other.mac, ab and mem.org: nothing created
  }
}

TEST(Driver, EmptySourceRunsBothPasses) {
  MemRun r = assemble("");
  EXPECT_EQ(r.con.out, banner_and_prompt() + kBothPasses + message_line(0, "Normales Ende", 1));
  EXPECT_EQ(r.bin(), "");
  EXPECT_EQ(r.lst(), "\n");
  EXPECT_EQ(r.file("mem.mem"), "@0000\r\n");
  EXPECT_EQ(r.file("mem.sch"), "");
}

// Every line read through a statement end is counted, in each pass from 1:
// n lines ending in line feeds end in line n + 1. A last line without a line
// end counts when it holds a statement.
TEST(Driver, CountsTheLines) {
  const struct {
    std::string source;
    int end_line;
    std::string lst;
  } cases[] = {
      {"", 1, "\n"},
      {"\n", 2, E + "\n\n"},
      {"\n\n\n", 4, E + "\n" + E + "\n" + E + "\n\n"},
      {" ; one\nnolist\n list\n", 4, E + " ; one\n" + E + " list\n\n"},
      {"\r\n\r\n", 3, E + " \n" + E + " \n\n"},
      {"\r\r", 3, E + "\n" + E + "\n\n"},
      {"\r\r\n", 3, E + "\n" + E + " \n\n"},
      {"list", 2, E + "list\n"},
      {"\nlist", 3, E + "\n" + E + "list\n"},
      {"\n; c", 2, E + "\n\n"},
      {"\n   ", 2, E + "\n\n"},
      {"\nx:", 2, E + "\n\n\nx.............. 00000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.source));
    MemRun r = assemble(c.source);
    EXPECT_EQ(r.tail(), kBothPasses + message_line(0, "Normales Ende", c.end_line));
    EXPECT_EQ(r.lst(), c.lst);
  }
}

// A switched-off line ends in read_eol like any other: it is not judged,
// but it is listed without code and counted.
TEST(Driver, SwitchedOffLinesAreListedAndCounted) {
  MemRun r = assemble("if 0\n foo bar,,, baz\nendif\n");
  EXPECT_EQ(r.tail(), kBothPasses + message_line(0, "Normales Ende", 4));
  EXPECT_EQ(r.lst(), E + "if 0\n" + E + " foo bar,,, baz\n" + E + "endif\n\n");
}

TEST(Driver, OpenBlockStopsAtTheEndOfPassOne) {
  MemRun r = assemble("if 1\n");
  EXPECT_EQ(r.tail(), "\n Pass 1\n" + message_line(6, "Felendes ENDIF", 2));
  EXPECT_FALSE(r.fs.has("t.lst"));
  EXPECT_FALSE(r.fs.has("t.bin"));
}

// Pass 2 starts again with the counters, the byte pairing and the listing
// switch at 0, whatever pass 1 left in them.
TEST(Driver, PassTwoStartsFromZero) {
  MemRun r = assemble("dc.w @\ndc.w @@\nodd\nx:\n");
  EXPECT_EQ(r.tail(), kBothPasses + message_line(0, "Normales Ende", 5));
  EXPECT_EQ(hex_bytes(r.bin()), "00 00 00 01 00");
  EXPECT_EQ(r.lst(),
            "00000000: 00000000: 0000                dc.w @\n"
            "00000001: 00000001: 0001                dc.w @@\n"
            "00000002: 00000002: 00                  odd\n" +
                E + "x:\n\n\nx.............. 00000002");

  MemRun off = assemble("; first\nnolist\n");
  EXPECT_EQ(off.lst(), E + "; first\n");
}

// An error in pass 1 leaves no list or BIN file; one in pass 2 leaves both,
// with everything written before it, part of the failing statement included.
TEST(Driver, FilesLeftByAnError) {
  MemRun p1 = assemble("dc.w 1\nx\n");
  EXPECT_EQ(p1.tail(), "\n Pass 1\n" + message_line(30, "Unbekannter Opcode", 2));
  EXPECT_FALSE(p1.fs.has("t.lst"));
  EXPECT_FALSE(p1.fs.has("t.bin"));

  MemRun p2 = assemble("dc.w $1234\ndc.w 1,zz\n");
  EXPECT_EQ(p2.tail(), kBothPasses + message_line(57, "Label nicht gefunden", 2));
  EXPECT_EQ(p2.lst(),
            "00000000: 00000000: 1234                dc.w $1234\n"
            "00000001: 00000001: 0001 ");
  EXPECT_EQ(hex_bytes(p2.bin()), "12 34 00 01");
  EXPECT_FALSE(p2.fs.has("mem.mem"));
}

// The set-up of pass 2 opens the source again, then the list file, then the
// BIN file; a failure reports the line that pass 1 reached.
TEST(Driver, PassTwoFilesCannotBeOpened) {
  const std::string source = "\n\n\n";
  {
    MemRun r(source);
    r.fs.fail_reads["t.mac"] = 1;  // opened once, for pass 1
    r.run();
    EXPECT_EQ(r.tail(),
              "\n Pass 1\n" + message_line(2, "Quelltextdatei konnte nicht geoeffnet werden", 4));
    EXPECT_EQ(r.fs.files.size(), 2u) << "the source and the template, nothing made";
  }
  {
    MemRun r(source);
    r.fs.locked.insert("t.lst");
    r.run();
    EXPECT_EQ(r.tail(),
              "\n Pass 1\n" + message_line(3, "Listdatei konnte nicht geoeffnet werden", 4));
    EXPECT_FALSE(r.fs.has("t.lst"));
    EXPECT_FALSE(r.fs.has("t.bin"));
  }
  {
    MemRun r(source);
    r.fs.locked.insert("t.bin");
    r.run();
    EXPECT_EQ(r.tail(),
              "\n Pass 1\n" + message_line(4, "BIN-Datei konnte nicht geoeffnet werden", 4));
    EXPECT_EQ(r.file("t.lst"), "");
    EXPECT_FALSE(r.fs.has("t.bin"));
  }
}

// The final steps in their order: BIN file, symbol dump, list file, then the
// memory files. A missing template stops the run after the others are done.
TEST(Driver, FinalStepsRunInOrder) {
  MemRun r("a: dc.w 5\n");
  r.fs.files.erase("mem.org");
  r.run();
  EXPECT_EQ(r.tail(), kBothPasses + message_line(82, "MEM.ORG konnte nicht geoeffnet werden", 2));
  EXPECT_EQ(r.lst(),
            "00000000: 00000000: 0005                a: dc.w 5\n\n\na.............. 00000000");
  EXPECT_EQ(hex_bytes(r.bin()), "00 05");
  EXPECT_EQ(r.file("mem.mem"), "@0000\r\n0005\r\n");
  EXPECT_FALSE(r.fs.has("mem.sch"));
}

}  // namespace
}  // namespace orvik::test
