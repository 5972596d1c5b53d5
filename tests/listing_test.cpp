// The list file: line headers, the echo at column 40, the listing switch and
// the symbol dump, and what a failing run leaves behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "listing.hpp"
#include "support.hpp"
#include "symbols.hpp"

namespace orvik::test {
namespace {

// A listing writing into memory, as at the start of pass 2.
struct ListRig : Core {
  Listing lst{sym};

  ListRig() {
    ctx.pass2 = ctx.writing = 1;
    ctx.lst = fs.open_write("t.lst");
    lst.start_pass2(ctx.lst.get());
  }
  std::string text() {
    ctx.lst->close();
    return fs.files.at("t.lst");
  }
};

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// A list line's code part padded to column 40, where the source begins.
std::string col40(const std::string& code) {
  return code + blanks(40 - static_cast<int>(code.size()));
}

// The digits of a word as the listing stores them, lowest byte first.
template <int N>
std::string digits_of(uint32_t v) {
  const uint64_t w = hex_word<N>(v);
  std::string s;
  for (int i = 0; i < 2 * N; ++i) s.push_back(static_cast<char>(w >> (8 * i) & 0xff));
  return s;
}

template <int N>
std::string printf_hex(uint32_t v) {
  char buf[16];
  const uint32_t low = N == 4 ? v : v & ((1u << (8 * N)) - 1);
  std::snprintf(buf, sizeof buf, "%0*x", 2 * N, static_cast<unsigned>(low));
  return buf;
}

// Every byte and word value, and 32-bit values with each digit in turn.
TEST(ListPrimitives, HexWordsAgreeWithPrintf) {
  for (uint32_t v = 0; v <= 0xffff; ++v) {
    ASSERT_EQ(digits_of<1>(v), printf_hex<1>(v)) << v;
    ASSERT_EQ(digits_of<2>(v), printf_hex<2>(v)) << v;
    ASSERT_EQ(digits_of<4>(v), printf_hex<4>(v)) << v;
    ASSERT_EQ(digits_of<4>(v << 16 | v), printf_hex<4>(v << 16 | v)) << v;
  }
  std::mt19937 rng(7);
  for (int i = 0; i < 100000; ++i) {
    const uint32_t v = static_cast<uint32_t>(rng());
    ASSERT_EQ(digits_of<4>(v), printf_hex<4>(v)) << v;
    ASSERT_EQ(digits_of<2>(v), printf_hex<2>(v)) << v;
    ASSERT_EQ(digits_of<1>(v), printf_hex<1>(v)) << v;
  }
}

// write_low, write_words and write_short give the bytes write gives, across
// the ends of the buffer and up to a file's limit, where they stop at the
// same byte.
TEST(ListPrimitives, WordsAreWrittenAsWriteWritesThem) {
  for (const std::size_t limit : {std::size_t{0}, std::size_t{10007}}) {
    MemFileSystem fs;
    fs.limit = limit;
    auto a = fs.open_write("a");
    auto b = fs.open_write("b");
    std::mt19937 rng(3);
    bool stop_a = false, stop_b = false;
    for (int i = 0; i < 5000 && !stop_a && !stop_b; ++i) {
      uint64_t w[5];
      char bytes[40];
      for (int k = 0; k < 5; ++k) {
        w[k] = uint64_t{rng()} << 32 | rng();
        for (int j = 0; j < 8; ++j) bytes[8 * k + j] = static_cast<char>(w[k] >> (8 * j));
      }
      const unsigned how = rng() % 4;
      const std::size_t words = how == 2 ? 3 : how == 3 ? 5 : 1;
      const std::size_t n = 1 + rng() % (8 * words);
      try {
        if (how == 0)
          a->write_low(w[0], n);
        else if (how == 1)
          a->write_short<8>(bytes, n);
        else if (how == 2)
          a->write_words<3>(w, n);
        else
          a->write_words<5>(w, n);
      } catch (const FileLimitExceeded&) {
        stop_a = true;
      }
      try {
        b->write(bytes, n);
      } catch (const FileLimitExceeded&) {
        stop_b = true;
      }
    }
    EXPECT_EQ(stop_a, stop_b);
    EXPECT_EQ(stop_a, limit != 0);
    a->close();
    b->close();
    EXPECT_EQ(fs.files.at("a"), fs.files.at("b"));
    EXPECT_GT(fs.files.at("a").size(), 4096u * 2);
  }
}

TEST(ListPrimitives, HeaderShowsAtAtThenAtOnlyAtColumnZero) {
  auto r = std::make_unique<ListRig>();
  r->sym.lab_wert[0] = -1;
  r->sym.lab_wert[1] = 0x1a2b3c4d;
  r->lst.list_byte(0xab);
  EXPECT_EQ(r->lst.line_sp, 22);
  r->lst.list_byte(0x1cd);  // low 8 bits only, no second header
  EXPECT_EQ(r->lst.line_sp, 24);
  r->lst.list_char('\n');
  EXPECT_EQ(r->lst.line_sp, 0);
  EXPECT_EQ(r->text(), "1a2b3c4d: ffffffff: abcd\n");
}

// While the listing is off every character is still counted, so the padding
// of the echo ends and the next line starts at column 0.
TEST(ListPrimitives, ColumnIsCountedWhileTheListingIsOff) {
  auto r = std::make_unique<ListRig>();
  r->lst.list_level = -1;
  r->lst.list_byte(0x12);
  EXPECT_EQ(r->lst.line_sp, 22);
  unsigned char line[Reader::kLineMax] = {'x', ' '};
  r->lst.echo(line, 2);
  EXPECT_EQ(r->lst.line_sp, 42);
  line[0] = 'y';
  line[1] = '\n';
  r->lst.echo(line, 2);
  EXPECT_EQ(r->lst.line_sp, 0);
  r->lst.list_level = 0;
  r->lst.list_byte(0x34);
  EXPECT_EQ(r->text(), "00000000: 00000000: 34");
}

TEST(ListPrimitives, EchoPadsToColumnFortyButNeverBeyond) {
  auto r = std::make_unique<ListRig>();
  const unsigned char empty[Reader::kLineMax] = {'\n'};
  r->lst.echo(empty, 1);
  for (int i = 0; i < 41; ++i) r->lst.list_char('c');
  const unsigned char tail[Reader::kLineMax] = {'t', '\n'};
  r->lst.echo(tail, 2);
  EXPECT_EQ(r->text(), blanks(40) + "\n" + std::string(41, 'c') + "t\n");
}

// Lines without code are 40 blanks and the source as captured (TAB as one
// blank, capitals kept, the comment kept).
TEST(ListFile, LinesWithoutCodeAreFortyBlanksAndTheSource) {
  MemRun r = assemble("\n; Note\n\tX = 1 ; Comment\n");
  EXPECT_EQ(r.lst(), blanks(40) + "\n" + blanks(40) + "; Note\n" + blanks(40) +
                         " X = 1 ; Comment\n" + "\n\nx.............. 00000001");
}

// Three words fill the line up to column 35; five blanks bring the source to
// column 40. A fourth word goes onto a new line with a fresh header, and the
// source stands on the last line only.
TEST(ListFile, AFourthWordWrapsWithAFreshHeader) {
  MemRun r = assemble("  add 1,2,3\n  dc.w 1,2,3,4\n");
  ASSERT_TRUE(r.result.ok());
  EXPECT_EQ(r.lst(), col40("00000000: 00000000: 0001 0002 0003 ") + "  add 1,2,3\n" +
                         "00000003: 00000003: 0001 0002 0003 \n" +
                         col40("00000006: 00000006: 0004 ") + "  dc.w 1,2,3,4\n" + "\n");
}

// nolist hides its own line and everything up to the list that brings the
// level back to 0; that line and the rest are listed as usual.
TEST(ListFile, NolistToListHidesTheLinesBetween) {
  MemRun r = assemble(
      "a: add 1,2,3\n"
      " nolist\n"
      "b: add 4,5,6\n"
      " dc.w 1,2,3,4,5,6,7\n"
      " nolist\n"
      " br 0\n"
      " list\n"
      " br 1\n"
      " list\n"
      "c: br 2\n");
  ASSERT_TRUE(r.result.ok());
  EXPECT_EQ(r.lst(),
            col40("00000000: 00000000: 0001 0002 0003 ") + "a: add 1,2,3\n" + blanks(40) +
                " list\n" + col40("0000000f: 0000000f: 8002 ") + "c: br 2\n" +
                "\n\n"
                "a.............. 00000000   b.............. 00000003   c.............. 0000000f");
}

// The dump: kinds 2 and 3 in table order (dot names among them), three
// entries a line, no line end behind the last; locals, @-names and
// unresolved symbols are left out.
TEST(SymbolDump, ResolvedBlockAndGlobalSymbolsThreeALine) {
  MemRun r = assemble(
      "first: br 0\n"
      "_loc: br 0\n"
      "glob:: br 0\n"
      "@mark = 7\n"
      "minus = -1\n"
      ".dot: br 0\n"
      "open = never\n"
      "fifteen_chars_x == $12345678\n"
      "sixteen_chars_xy = 2\n"
      "last:\n");
  ASSERT_TRUE(r.result.ok());
  const std::string lst = r.lst();
  const std::string dump = lst.substr(lst.find("\n\n\n") + 1);
  EXPECT_EQ(dump,
            "\n\n"
            "first.......... 00000000   glob........... 00000002   minus.......... ffffffff\n"
            ".dot........... 00000003   fifteen_chars_x 12345678   sixteen_chars_xy 00000002\n"
            "last........... 00000004");
}

// Wider names shift the entries; a further entry still goes on the same line
// while line_sp is 64 or less.
TEST(SymbolDump, SameLineWhileTheColumnIsAtMostSixtyFour) {
  const std::string n28(28, 'p');  // 24 + 3 + 37 = 64
  const std::string n29(29, 'q');  // 24 + 3 + 38 = 65
  MemRun a = assemble("a = 1\n" + n28 + " = 2\nc = 3\n");
  EXPECT_EQ(a.lst().substr(a.lst().find("\n\n\n") + 3),
            "a.............. 00000001   " + n28 + " 00000002   c.............. 00000003");
  MemRun b = assemble("a = 1\n" + n29 + " = 2\nc = 3\n");
  EXPECT_EQ(b.lst().substr(b.lst().find("\n\n\n") + 3),
            "a.............. 00000001   " + n29 + " 00000002\nc.............. 00000003");
}

// With nothing to show the dump is its single line end.
TEST(SymbolDump, OnlyLocalsAndAtNamesGiveJustTheLineEnd) {
  MemRun r = assemble("_a: br 0\n@b = 1\n");
  ASSERT_TRUE(r.result.ok());
  EXPECT_EQ(r.lst(), col40("00000000: 00000000: 8000 ") + "_a: br 0\n" + blanks(40) + "@b = 1\n\n");
  EXPECT_EQ(assemble("").lst(), "\n");
}

TEST(SymbolDump, NotWrittenWhileTheListingIsOff) {
  MemRun r = assemble("a: br 0\n nolist\n");
  ASSERT_TRUE(r.result.ok());
  EXPECT_EQ(r.lst(), col40("00000000: 00000000: 8000 ") + "a: br 0\n");
}

// A last line without a line end is echoed without one; the dump's line end
// ends it, so one empty line stands before the entries instead of two.
TEST(ListFile, LastLineWithoutLineEndThenTheDump) {
  MemRun r = assemble("x: br 5");
  ASSERT_TRUE(r.result.ok());
  EXPECT_EQ(r.lst(), col40("00000000: 00000000: 8005 ") + "x: br 5\n\nx.............. 00000000");
}

// A last line without a line end that holds only a label is never echoed.
TEST(ListFile, LastLabelOnlyLineWithoutLineEndIsNotEchoed) {
  MemRun r = assemble(" br 0\nend:");
  ASSERT_TRUE(r.result.ok());
  EXPECT_EQ(r.lst(), col40("00000000: 00000000: 8000 ") + " br 0\n\n\nend............ 00000001");
}

// A stop in pass 2 leaves the code fields the failing statement had listed,
// without its source text or a line end, and no dump; the BIN file keeps the
// bytes written so far.
TEST(ListFile, WhatAPassTwoStopLeavesBehind) {
  MemRun r = assemble(
      "a: add 1,2,3\n"
      " dc.w 4,5,6,7,missing\n"
      " br 9\n");
  EXPECT_EQ(r.tail(), "\n Pass 1\n Pass 2\n" + message_line(57, "Label nicht gefunden", 2));
  EXPECT_EQ(r.lst(), col40("00000000: 00000000: 0001 0002 0003 ") + "a: add 1,2,3\n" +
                         "00000003: 00000003: 0004 0005 0006 \n" + "00000006: 00000006: 0007 ");
  EXPECT_EQ(hex_bytes(r.bin()), "00 01 00 02 00 03 00 04 00 05 00 06 00 07");
}

TEST(ListFile, AStatementStoppedBeforeItsCodeLeavesTheFileAtALineStart) {
  MemRun r = assemble("a: add 1,2,3\n br $8000\n");
  EXPECT_EQ(r.tail(), "\n Pass 1\n Pass 2\n" + message_line(40, "Zu grosser Sprungoffset", 2));
  EXPECT_EQ(r.lst(), col40("00000000: 00000000: 0001 0002 0003 ") + "a: add 1,2,3\n");
  EXPECT_EQ(hex_bytes(r.bin()), "00 01 00 02 00 03");
}

}  // namespace
}  // namespace orvik::test
