// The data and layout directives: dc.b, dc.bw, dc.w, dc.l, even, odd, list,
// nolist and label_block, each assembled whole through both passes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support.hpp"

namespace orvik::test {
namespace {

// A source, the BIN file it leaves (as hex_bytes, "<missing>" when pass 1
// stopped) and the site, message number and line it ends with (0, 0 and the
// line after the last for a normal end).
struct Case {
  const char* source;
  const char* bin;
  int site;
  int message;
  int line;
};

void check(const Case& c) {
  MemRun r = assemble(c.source);
  std::string bin = r.bin() == "<missing>" ? "<missing>" : hex_bytes(r.bin());
  EXPECT_EQ(bin, c.bin) << c.source;
  EXPECT_EQ(r.result.site, c.site) << c.source;
  EXPECT_EQ(r.result.message, c.message) << c.source;
  EXPECT_EQ(r.result.line, c.line) << c.source;
}

// A trailing "dc.w @" shows where the counter stands after the directive.
TEST(DataDirectives, BytesAndCounters) {
  const Case cases[] = {
      // dc.b: one byte per value or character, a pad byte for a half word
      {"dc.b 1,2,3\ndc.w @\n", "01 02 03 00 00 02", 0, 0, 3},
      {"dc.b 'AB'\ndc.w @\n", "41 42 00 01", 0, 0, 3},
      {"dc.b \"A\"\n", "41 00", 0, 0, 2},
      {"dc.b 'a,b'\n", "61 2c 62 00", 0, 0, 2},
      {"dc.b 'a b'\n", "61 20 62 00", 0, 0, 2},
      {"dc.b 'a;b' ; comment\n", "61 3b 62 00", 0, 0, 2},
      {"DC.B 'Ab',\"cD\"\n", "41 62 63 44", 0, 0, 2},
      {"dc.b \"it's\"\n", "69 74 27 73", 0, 0, 2},
      {"dc.b ''\ndc.w @\n", "00 00", 0, 0, 3},
      {"dc.b 255,-128\n", "ff 80", 0, 0, 2},
      {"dc.b 'a'+1\n", "62 00", 0, 0, 2},
      {"dc.b 'A'+1\n", "42 00", 0, 0, 2},
      {"dc.b 1 , 'x' , 2\n", "01 78 02 00", 0, 0, 2},
      // dc.bw: every byte followed by a zero byte, no pad at the end
      {"dc.bw 'AB'\ndc.w @\n", "41 00 42 00 00 02", 0, 0, 3},
      {"dc.bw 1\n", "01 00", 0, 0, 2},
      {"dc.bw 'a',-1,''\n", "61 00 ff 00", 0, 0, 2},
      // dc.w: the low 16 bits, high byte first; a quoted field is a value
      {"dc.w 1,-1\n", "00 01 ff ff", 0, 0, 2},
      {"dc.w 65535,-32768\n", "ff ff 80 00", 0, 0, 2},
      {"dc.w 'ab'\n", "61 62", 0, 0, 2},
      {"dc.w\ndc.w @\n", "00 00", 0, 0, 3},
      {"dc.w x\nx: dc.w 7\n", "00 01 00 07", 0, 0, 3},
      // dc.l: 32 bits, two words
      {"dc.l 1\ndc.w @\n", "00 00 00 01 00 02", 0, 0, 3},
      {"dc.l -2,$12345678\n", "ff ff ff fe 12 34 56 78", 0, 0, 2},
      {"dc.l x\nx:\n", "00 00 00 02", 0, 0, 3},
      // a byte left pending by odd is completed by the next dc.b
      {"odd\ndc.b 1,2\ndc.w @\n", "00 01 02 00 00 02", 0, 0, 4},
      {"odd\ndc.bw 1\ndc.w @\n", "00 01 00 00 01", 0, 0, 4},
  };
  for (const Case& c : cases) check(c);
}

TEST(DataDirectives, Errors) {
  const Case cases[] = {
      {"dc.b 'ab\n", "<missing>", 46, 25, 1},
      {"dc.bw 'ab\n", "<missing>", 48, 25, 1},
      {"dc.b 1,\"x\n", "<missing>", 46, 25, 1},
      {"dc.b 256\n", "<missing>", 47, 4, 1},
      {"dc.b -129\n", "<missing>", 47, 4, 1},
      {"dc.b 'ab'+0\n", "<missing>", 47, 4, 1},
      {"dc.bw 256\n", "<missing>", 49, 4, 1},
      {"dc.bw -129\n", "<missing>", 49, 4, 1},
      {"dc.w 65536\n", "<missing>", 50, 5, 1},
      {"dc.w -32769\n", "<missing>", 50, 5, 1},
      {"dc.w 'abc'\n", "<missing>", 50, 5, 1},
      {"\ndc.w 1,,2\n", "<missing>", 78, 20, 2},
      {"dc.b 1,,2\n", "<missing>", 78, 20, 1},
      // pass 1 takes a forward value as a byte; pass 2 checks it
      {"dc.b x\nx = 300\n", "", 47, 4, 1},
      {"dc.w 1,x\nx = $10000\n", "00 01", 50, 5, 1},
      // a value still unresolved in pass 2, after what the line emitted
      {"dc.w 1\ndc.w 2,nix\n", "00 01 00 02", 57, 10, 2},
  };
  for (const Case& c : cases) check(c);
}

TEST(LayoutDirectives, EvenAndOdd) {
  const Case cases[] = {
      {"dc.w 1,2,3\neven\ndc.w @\n", "00 01 00 02 00 03 00 00 00 04", 0, 0, 4},
      {"dc.w 1,2\neven\ndc.w @\n", "00 01 00 02 00 02", 0, 0, 4},
      {"@ = 5\neven 4\ndc.w @\n", "00 00 00 00 00 00 00 08", 0, 0, 4},
      {"@ = 6\neven 4,$ff\n", "00 ff 00 ff", 0, 0, 3},
      {"@ = 6\neven 4,-1\n", "ff ff ff ff", 0, 0, 3},
      {"@ = 1\neven 2,-128\n", "ff 80", 0, 0, 3},
      {"@ = 4\neven 3\ndc.w @\n", "00 00 00 00 00 06", 0, 0, 4},
      // the fill value may refer forward; the alignment may be a word
      {"@ = 1\neven 2,x\nx = 7\n", "00 07", 0, 0, 4},
      {"@ = $ffff\neven $10000\ndc.l @\n", "00 00 00 01 00 00", 0, 0, 4},
      // the remainder takes the sign of @; a negative alignment never pads
      {"@ = -3\neven\ndc.w @\n", "00 00 00 00 00 00 00 00", 0, 0, 4},
      {"@ = 5\neven -4\ndc.w @\n", "00 05", 0, 0, 4},
      {"@ = -3\neven -1\ndc.w @\n", "ff fd", 0, 0, 4},
      {"@ = -2147483648\neven -1\ndc.l @\n", "80 00 00 00", 0, 0, 4},
      // alignment minus remainder wraps to a negative count: nothing
      {"@ = -5\neven $7fffffff\ndc.l @\n", "ff ff ff fb", 0, 0, 4},
      // even pads in words and leaves a pending byte pending
      {"@ = 2\nodd\neven 4\ndc.b 5\ndc.w @\n", "00 00 00 00 00 05 00 05", 0, 0, 6},
      // odd: a zero byte at an even @, nothing at an odd one
      {"@ = 4\nodd\ndc.b 7\ndc.w @\n", "00 07 00 05", 0, 0, 5},
      {"@ = 5\nodd\ndc.w @\n", "00 05", 0, 0, 4},
      // errors
      {"even x\nx:\n", "<missing>", 51, 9, 1},
      {"even 0\n", "<missing>", 51, 9, 1},
      {"even 0,256\n", "<missing>", 51, 9, 1},
      {"even 4,256\n", "<missing>", 52, 4, 1},
      {"even 4,-129\n", "<missing>", 52, 4, 1},
      {"even ,5\n", "<missing>", 78, 20, 1},
      {"even 2,0,1\n", "<missing>", 78, 20, 1},
      {"odd 1\n", "<missing>", 78, 20, 1},
  };
  for (const Case& c : cases) check(c);
}

// Pass 1 ends with a byte pending; pass 2 starts again with none, so the
// label after it gets the same value in both passes.
TEST(LayoutDirectives, OddLastInPassOneLeavesPassTwoAtWholeWord) {
  MemRun r = assemble("odd\nend:\n");
  EXPECT_TRUE(r.result.ok());
  EXPECT_EQ(hex_bytes(r.bin()), "00");
  EXPECT_EQ(r.file("mem.mem"), "@0000\r\n");
  EXPECT_EQ(r.lst(), "00000000: 00000000: 00 " + std::string(17, ' ') + "odd\n" +
                         std::string(40, ' ') + "end:\n" + "\n\nend" + std::string(12, '.') +
                         " 00000000");
}

// A huge alignment only moves the counters in pass 1 (a pass 1 that wrote the
// words would run into the test's time limit); pass 2 would write 2^31 words,
// so a cap on the in-memory files ends that run.
TEST(LayoutDirectives, HugeEvenOnlyMovesTheCountersInPassOne) {
  MemRun one("@ = 1\neven $7fffffff\nx: dc.w 1,,2\n");
  one.run();
  EXPECT_EQ(one.result.site, 78);
  EXPECT_EQ(one.result.line, 3);

  MemRun two("@ = 1\neven $7fffffff\n");
  two.fs.cap = 64 * 1024;
  EXPECT_THROW(two.run(), FileCapExceeded);
  EXPECT_NE(two.con.out.find(" Pass 2\n"), std::string::npos);
}

TEST(ListingSwitch, OffAtTheEndSuppressesTheDump) {
  MemRun r = assemble("x: dc.w 1\nnolist\ndc.w 2\n");
  EXPECT_TRUE(r.result.ok());
  EXPECT_EQ(r.lst(), "00000000: 00000000: 0001 " + std::string(15, ' ') + "x: dc.w 1\n");
  EXPECT_EQ(hex_bytes(r.bin()), "00 01 00 02");
}

// Two blocks opened in a row: pass 2 steps over both separators that pass 1
// made, so a forward reference finds the label of the second block.
TEST(LabelBlock, TwoInARowThenABlockLabel) {
  MemRun r("label_block\nlabel_block\ndc.w x\nx: dc.w x\n");
  auto a = std::make_unique<Assembler>(r.con, r.fs);
  Result res = a->run_dialogue();
  EXPECT_EQ(res.site, 0);
  EXPECT_EQ(hex_bytes(r.fs.files["t.bin"]), "00 01 00 01");
  const Symbols& s = a->symbols();
  EXPECT_EQ(s.lab_last, 4);  // pass 2 made no entry of its own
  EXPECT_EQ(s.lab_guelt[2], 0);
  EXPECT_EQ(s.lab_guelt[3], 0);
  EXPECT_EQ(s.name(4), "x");
  EXPECT_EQ(s.lab_guelt[4], 2);
  EXPECT_EQ(s.lab_wert[4], 1);
}

TEST(LabelBlock, EachBlockHasItsOwnLabel) {
  MemRun r = assemble("x: dc.w x\nlabel_block\nx: dc.w x\n");
  EXPECT_TRUE(r.result.ok());
  EXPECT_EQ(hex_bytes(r.bin()), "00 00 00 01");
}

// Entries 2 to 5000 hold 4999 separators; the next one stops.
TEST(LabelBlock, SeparatorBeyondTheTableStops) {
  std::string src;
  for (int i = 0; i < 4999; ++i) src += "label_block\n";
  EXPECT_TRUE(assemble(src).result.ok());
  MemRun r = assemble(src + "label_block\n");
  EXPECT_EQ(r.result.site, 53);
  EXPECT_EQ(r.tail(), "\n Pass 1\n" + message_line(53, "Pointer-Array fuer Label voll", 5000));
}

TEST(LabelBlock, TakesNoOperand) {
  MemRun r = assemble("label_block 1\n");
  EXPECT_EQ(r.result.site, 78);
}

}  // namespace
}  // namespace orvik::test
