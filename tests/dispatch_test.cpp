// Statement dispatch: the instruction encodings, symbol assignments and the
// sites for names the assembler does not know; and a whole program run through
// the real binary.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "e2e_support.hpp"
#include "support.hpp"

namespace orvik::test {
namespace {

const std::string kPass1 = "\n Pass 1\n";
const std::string kPass2 = "\n Pass 1\n Pass 2\n";

TEST(Instructions, EncodingTable) {
  struct Case {
    const char* source;
    const char* bin;
  };
  const Case cases[] = {
      {" add 1,2,3", "00 01 00 02 00 03"},
      {" nadd 1,2,3", "00 01 00 02 80 03"},
      {" or 1,2,3", "00 01 80 02 00 03"},
      {" nor 1,2,3", "00 01 80 02 80 03"},
      {" nand 1,2,3", "00 02 80 01 00 03"},
      {" and 1,2,3", "00 02 80 01 80 03"},
      // Distinct operands: only nand and and trade the first two.
      {" add $10,$20,$30", "00 10 00 20 00 30"},
      {" nadd $10,$20,$30", "00 10 00 20 80 30"},
      {" or $10,$20,$30", "00 10 80 20 00 30"},
      {" nor $10,$20,$30", "00 10 80 20 80 30"},
      {" nand $10,$20,$30", "00 20 80 10 00 30"},
      {" and $10,$20,$30", "00 20 80 10 80 30"},
      {" and 0,$7fff,$7fff", "7f ff 80 00 ff ff"},
      {" ADD 1,2,3", "00 01 00 02 00 03"},
      {" NaNd 1,2,3", "00 02 80 01 00 03"},
      {" add 1 + 1 , (2*2) , x\nx:", "00 02 00 04 00 03"},
      {" br $7fff", "ff ff"},
      {" bcc $7fff", "ff ff"},
      {" bne $7fff", "ff ff"},
      {" br 0", "80 00"},
      {" BCC 1", "80 01"},
      {" bne $1234", "92 34"},
      // A forward branch counts one word in pass 1 and gets the label's
      // value in pass 2.
      {" br fwd\n bcc fwd\nfwd: bne fwd", "80 02 80 02 80 02"},
      {"l: add l,m,l\nm: or m,l,m", "00 00 00 03 00 00 00 03 80 00 00 03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    MemRun r = assemble(c.source);
    EXPECT_TRUE(r.result.ok()) << r.tail();
    EXPECT_EQ(hex_bytes(r.bin()), c.bin);
  }
}

// An operand is zero-terminated text: a NUL ends it, whatever follows (blanks
// included), and the line is still listed whole.
TEST(Instructions, ANulEndsTheOperand) {
  MemRun r = assemble(std::string(" br 5\0 z z\n add 1,2\0x y,3\n", 26));
  ASSERT_TRUE(r.result.ok()) << r.tail();
  EXPECT_EQ(hex_bytes(r.bin()), "80 05 00 01 00 02 00 03");
  EXPECT_EQ(r.lst().substr(40, 10), std::string(" br 5\0 z z", 10));
}

// Every operand is required; the test comes after all three fields are read,
// so it fires already in pass 1, with the instruction's own site.
TEST(Instructions, AMissingOperandStopsInPassOneWithTheInstructionsSite) {
  struct Form {
    const char* name;
    int site;
  };
  const Form forms[] = {{"add", 37}, {"nadd", 38}, {"and", 39},
                        {"or", 54},  {"nand", 55}, {"nor", 56}};
  const char* const operands[] = {"1,2", "1,,3", ",2,3", "", "1,2,"};
  for (const Form& f : forms) {
    for (const char* ops : operands) {
      const std::string line = std::string(" ") + f.name + " " + ops;
      SCOPED_TRACE(line);
      MemRun r = assemble(" br 0\n" + line + "\n");
      EXPECT_EQ(r.tail(), kPass1 + message_line(f.site, "Ungueltige Adressierung od. Operand", 2));
      EXPECT_EQ(r.lst(), "<missing>");
    }
  }
}

TEST(Instructions, OperandAndBranchErrors) {
  struct Case {
    const char* source;
    const std::string& passes;
    int site;
    const char* text;
  };
  const Case cases[] = {
      {" add 1,2,3,4", kPass1, 78, "Zu viele Operanden"},
      {" add 1,2,3 4", kPass1, 68, "Ungueltiges Leerzeichen"},
      {" add 1,2,$8000", kPass2, 69, "Kein Wert"},
      {" add -1,2,3", kPass2, 69, "Kein Wert"},
      {" nand 1,nowhere,3", kPass2, 57, "Label nicht gefunden"},
      {" br $8000", kPass2, 40, "Zu grosser Sprungoffset"},
      {" br -1", kPass2, 40, "Zu grosser Sprungoffset"},
      {" bne $ffffffff", kPass2, 40, "Zu grosser Sprungoffset"},
      {" bcc nowhere", kPass2, 57, "Label nicht gefunden"},
      {" br", kPass1, 59, "Kein Wert"},
      {" br 1,2", kPass1, 78, "Zu viele Operanden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    MemRun r = assemble(std::string("; one\n") + c.source + "\n; three\n");
    EXPECT_EQ(r.tail(), c.passes + message_line(c.site, c.text, 2));
  }
}

// Labels in pass 2 hold the values pass 1 gave them, so a branch beyond a
// bad target in pass 1 still knows where it is; the stop is in pass 2.
TEST(Instructions, BadBranchTargetsAreAcceptedInPassOne) {
  MemRun k = assemble(" br $8000\n br -1\nafter: br after\n");
  EXPECT_EQ(k.tail(), kPass2 + message_line(40, "Zu grosser Sprungoffset", 1));
  EXPECT_EQ((k.entry("after")), (MemRun::Entry{2, 2}));
}

TEST(Assignments, KindsAndValues) {
  MemRun k = assemble(
      "a = 5\n"
      "b == 6\n"
      "c=7\n"
      "d  =  = 8\n"
      "e = a+b\n"
      "_f = 9\n"
      "_g == 10\n"
      "#h == -1\n"
      ".i = 11\n"
      "@j = 12\n");
  ASSERT_TRUE(k.result.ok()) << k.tail();
  EXPECT_EQ(k.entry("a"), (MemRun::Entry{2, 5}));
  EXPECT_EQ(k.entry("b"), (MemRun::Entry{3, 6}));
  EXPECT_EQ(k.entry("c"), (MemRun::Entry{2, 7}));
  EXPECT_EQ(k.entry("d"), (MemRun::Entry{3, 8}));
  EXPECT_EQ(k.entry("e"), (MemRun::Entry{2, 11}));
  EXPECT_EQ(k.entry("_f"), (MemRun::Entry{1, 9}));
  EXPECT_EQ(k.entry("_g"), (MemRun::Entry{1, 10}));
  EXPECT_EQ(k.entry("#h"), (MemRun::Entry{3, -1}));
  EXPECT_EQ(k.entry(".i"), (MemRun::Entry{2, 11}));
  EXPECT_EQ(k.entry("@j"), (MemRun::Entry{4, 12}));
}

// A forward reference leaves the symbol unresolved (kind -2 or -3) after
// pass 1; pass 2 evaluates the assignment again and resolves it.
TEST(Assignments, ForwardReferenceResolvedInPassTwo) {
  MemRun after_pass1 = assemble(" br -1\ny = z\nw == z\nz = 5\n");  // stops on line 1 of pass 2
  EXPECT_EQ(after_pass1.tail(), kPass2 + message_line(40, "Zu grosser Sprungoffset", 1));
  EXPECT_EQ(after_pass1.entry("y").kind, -2);
  EXPECT_EQ(after_pass1.entry("w").kind, -3);
  EXPECT_EQ(after_pass1.entry("z"), (MemRun::Entry{2, 5}));

  MemRun whole = assemble("y = z\nw == z\nz = 5\n br y\n");
  ASSERT_TRUE(whole.result.ok()) << whole.tail();
  EXPECT_EQ(whole.entry("y"), (MemRun::Entry{2, 5}));
  EXPECT_EQ(whole.entry("w"), (MemRun::Entry{3, 5}));
  EXPECT_EQ(hex_bytes(whole.fs.files["t.bin"]), "80 05");
}

// An assignment to @ moves the addresses of what follows, not the BIN file;
// @@ moves only the first column of the list header.
TEST(Assignments, MovingTheLocationCounters) {
  MemRun r = assemble(
      " br 0\n"
      "@ = $100\n"
      "lab: br lab\n"
      "@@ = $20\n"
      "next: br @@\n"
      "@ = @ + 2\n"
      "far: br far\n");
  ASSERT_TRUE(r.result.ok()) << r.tail();
  EXPECT_EQ(hex_bytes(r.bin()), "80 00 81 00 80 20 81 04");
  auto col40 = [](const std::string& code) { return code + std::string(40 - code.size(), ' '); };
  EXPECT_EQ(
      r.lst(),
      col40("00000000: 00000000: 8000 ") + " br 0\n" + col40("") + "@ = $100\n" +
          col40("00000001: 00000100: 8100 ") + "lab: br lab\n" + col40("") + "@@ = $20\n" +
          col40("00000020: 00000101: 8020 ") + "next: br @@\n" + col40("") + "@ = @ + 2\n" +
          col40("00000021: 00000104: 8104 ") + "far: br far\n" +
          "\n\nlab............ 00000100   next........... 00000101   far............ 00000104");
}

TEST(Assignments, Errors) {
  struct Case {
    const char* source;
    int site;
    const char* text;
  };
  const Case cases[] = {
      {"@ = z\nz = 1", 74, "Label nicht gefunden"},
      {"@@ = z + 1\nz = 1", 74, "Label nicht gefunden"},
      {"x = 1, 2", 78, "Zu viele Operanden"},
      {"x =", 59, "Kein Wert"},
      {"x == ; nothing", 59, "Kein Wert"},
      {"x = 1\nx = 2", 75, "Label doppelt definiert"},
      {"x.y = 1", 73, "Punkt im Label"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    MemRun r = assemble(c.source);
    EXPECT_EQ(r.tail(), kPass1 + message_line(c.site, c.text, c.site == 75 ? 2 : 1));
  }
}

// The first character picks the names to compare; a name equal to none of
// them stops with the letter's site, 7 + its place in the alphabet, and a
// name that begins with anything but a letter with site 5. Only the whole
// name counts, so one that merely begins with a known name is unknown.
TEST(Dispatch, UnknownNamesStopWithTheSiteOfTheirFirstCharacter) {
  struct Case {
    std::string name;
    int site;
  };
  std::vector<Case> cases;
  for (char letter = 'a'; letter <= 'z'; ++letter)
    cases.push_back({std::string(1, letter) + "qz", 7 + (letter - 'a')});
  for (char letter = 'a'; letter <= 'z'; ++letter)
    cases.push_back({std::string(1, letter), 7 + (letter - 'a')});
  const Case named[] = {
      {"adds 1,2,3", 7},
      {"ad", 7},
      {"an", 7},
      {"brr 1", 8},
      {"b", 8},
      {"cmp", 9},
      {"dc", 10},
      {"dc.x 1", 10},
      {"dc.ww 1", 10},
      {"evenx", 11},
      {"els", 11},
      {"endifs", 11},
      {"iff", 15},
      {"ifs 1", 15},
      {"lists", 18},
      {"label_blocks", 18},
      {"nolists", 20},
      {"nad 1,2,3", 20},
      {"odds", 21},
      {"ors 1,2,3", 21},
      {"xyz", 30},
      {"@x", 5},
      {"#x", 5},
      {".x", 5},
      {"_x", 5},
      {"@", 5},
      {"@@ 1", 5},
      {".even", 5},
      {"_add 1,2,3", 5},
      // Past the first eight bytes, and their word alone.
      {"label_blocx", 18},
      {"label_bloc", 18},
      {"label_bl", 18},
      {"label_block_", 18},
  };
  cases.insert(cases.end(), std::begin(named), std::end(named));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemRun r = assemble("; first\n " + c.name + "\n");
    EXPECT_EQ(r.tail(), kPass1 + message_line(c.site, "Unbekannter Opcode", 2));
  }
}

TEST(Dispatch, EmptyStatementsDoNothing) {
  MemRun r = assemble("\n   \n; only a comment\nlabel:\n ,\n");
  ASSERT_TRUE(r.result.ok()) << r.tail();
  EXPECT_EQ(r.bin(), "");
}

}  // namespace
}  // namespace orvik::test
