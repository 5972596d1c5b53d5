// The emitters: BIN bytes, the code fields and their wrapping in the list
// file, and the location counters @ and @@ in both passes.
#include <gtest/gtest.h>

#include <memory>

#include "emit.hpp"
#include "listing.hpp"
#include "support.hpp"
#include "symbols.hpp"

namespace orvik::test {
namespace {

// The emitters with their listing and symbol table, writing into memory.
struct Rig : Core {
  Listing lst{sym};
  Emitter em{ctx, sym, lst};

  // The state at the start of pass 2: both files open, counters at 0.
  void start_pass2() {
    ctx.pass2 = ctx.writing = 1;
    ctx.lst = fs.open_write("t.lst");
    ctx.bin = fs.open_write("t.bin");
    lst.start_pass2(ctx.lst.get());
    sym.setup_pass2();
    em.start_pass2(ctx.bin.get());
  }
  void close() {
    ctx.lst->close();
    ctx.bin->close();
  }
  std::string list() const { return fs.files.at("t.lst"); }
  std::string bin() const { return hex_bytes(fs.files.at("t.bin")); }
  int32_t at() const { return sym.lab_wert[0]; }
  int32_t at_at() const { return sym.lab_wert[1]; }
};

std::unique_ptr<Rig> pass2_rig() {
  auto r = std::make_unique<Rig>();
  r->start_pass2();
  return r;
}

TEST(Emitters, WordLongAndBytesGoBigEndianInEmissionOrder) {
  auto r = pass2_rig();
  r->em.aus_word(0x1234);
  EXPECT_EQ(r->at(), 1);
  r->em.aus_long(0x10002);
  EXPECT_EQ(r->at(), 3);
  r->em.aus_byte(0x41);
  EXPECT_EQ(r->at(), 3);
  EXPECT_EQ(r->em.odd, 1);
  r->em.aus_byte(0x42);
  EXPECT_EQ(r->at(), 4);
  EXPECT_EQ(r->at_at(), 4);
  EXPECT_EQ(r->em.odd, 0);
  r->close();
  EXPECT_EQ(r->bin(), "12 34 00 01 00 02 41 42");
  // 41 ends at column 37, so 42 starts a new list line.
  EXPECT_EQ(r->list(), "00000000: 00000000: 1234 00010002 41 \n00000003: 00000003: 42 ");
}

// Only the low bits of the unit are written, listed and advanced by.
TEST(Emitters, ValuesWiderThanTheUnitAreCut) {
  struct Case {
    const char* what;
    void (*emit)(Emitter&);
    const char* bin;
    const char* code;
    int32_t words;
  };
  const Case cases[] = {
      {"word 0x12345", [](Emitter& e) { e.aus_word(0x12345); }, "23 45", "2345 ", 1},
      {"word -1", [](Emitter& e) { e.aus_word(-1); }, "ff ff", "ffff ", 1},
      {"long -2", [](Emitter& e) { e.aus_long(-2); }, "ff ff ff fe", "fffffffe ", 2},
      {"long INT32_MIN", [](Emitter& e) { e.aus_long(INT32_MIN); }, "80 00 00 00", "80000000 ", 2},
      {"byte 0x1ff", [](Emitter& e) { e.aus_byte(0x1ff); }, "ff", "ff ", 0},
      {"byte -128", [](Emitter& e) { e.aus_byte(-128); }, "80", "80 ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = pass2_rig();
    c.emit(r->em);
    EXPECT_EQ(r->at(), c.words);
    EXPECT_EQ(r->at_at(), c.words);
    r->close();
    EXPECT_EQ(r->bin(), c.bin);
    EXPECT_EQ(r->list(), std::string("00000000: 00000000: ") + c.code);
  }
}

TEST(Emitters, BytesPairIntoWordsThroughOdd) {
  auto r = pass2_rig();
  for (int i = 0; i < 3; ++i) r->em.aus_byte(i);
  EXPECT_EQ(r->at(), 1);
  EXPECT_EQ(r->em.odd, 1);
  r->em.aus_byte(3);
  EXPECT_EQ(r->at(), 2);
  EXPECT_EQ(r->em.odd, 0);
}

// A word or long while a byte is pending follows that byte directly and moves
// the counters by its own size; odd stays as it was.
TEST(Emitters, WordsNeitherTestNorChangeOdd) {
  auto r = pass2_rig();
  r->em.aus_byte(0xaa);
  r->em.aus_word(0x1234);
  EXPECT_EQ(r->at(), 1);
  EXPECT_EQ(r->em.odd, 1);
  r->em.aus_long(0x05060708);
  EXPECT_EQ(r->at(), 3);
  EXPECT_EQ(r->em.odd, 1);
  r->em.aus_byte(0xbb);
  EXPECT_EQ(r->at(), 4);
  EXPECT_EQ(r->em.odd, 0);
  r->close();
  EXPECT_EQ(r->bin(), "aa 12 34 05 06 07 08 bb");
}

// Pass 1 writes nothing, yet the counters and odd end where pass 2 ends.
TEST(Emitters, PassOneOnlyMovesTheCounters) {
  auto r = std::make_unique<Rig>();
  r->em.aus_word(1);
  r->em.aus_long(2);
  r->em.aus_byte(3);
  EXPECT_EQ(r->at(), 3);
  EXPECT_EQ(r->at_at(), 3);
  EXPECT_EQ(r->em.odd, 1);
  EXPECT_EQ(r->lst.line_sp, 0);
  EXPECT_TRUE(r->fs.files.empty());
}

// Both counters advance by the same amount from wherever they stand; @@ stays
// apart from @ by what the program put between them.
TEST(Emitters, CountersAdvanceFromWhereTheyStand) {
  auto r = pass2_rig();
  r->sym.lab_wert[0] = 0x7ffffffe;
  r->sym.lab_wert[1] = 0x20;
  r->em.aus_long(0);
  EXPECT_EQ(r->at(), INT32_MIN);
  EXPECT_EQ(r->at_at(), 0x22);
  r->em.aus_word(0);
  r->close();
  EXPECT_EQ(r->list(), "00000020: 7ffffffe: 00000000 0000 ");
}

// The thresholds: a field starts a new list line when line_sp is above 36
// (byte), 34 (word) or 30 (long); at the threshold itself it still fits and
// ends at column 39.
TEST(Emitters, WrapThresholdsOnBothSides) {
  struct Case {
    const char* what;
    void (*emit)(Emitter&);
    const char* list;
  };
  // One case a line.
  // clang-format off
  const Case cases[] = {
      {"word at 34 fits",
       [](Emitter& e) { e.aus_byte(1); e.aus_byte(2); e.aus_byte(3); e.aus_word(0xabcd); e.aus_word(0xef01); },
       "00000000: 00000000: 01 02 03 abcd ef01 "},
      {"word at 35 wraps",
       [](Emitter& e) { for (int i = 0; i < 4; ++i) e.aus_word(i); },
       "00000000: 00000000: 0000 0001 0002 \n00000003: 00000003: 0003 "},
      {"byte at 36 fits",
       [](Emitter& e) { e.aus_word(1); e.aus_word(2); e.aus_byte(3); e.aus_byte(4); e.aus_byte(5); },
       "00000000: 00000000: 0001 0002 03 04 05 "},
      {"byte at 37 wraps",
       [](Emitter& e) { e.aus_long(1); e.aus_word(2); e.aus_byte(3); e.aus_byte(4); },
       "00000000: 00000000: 00000001 0002 03 \n00000003: 00000003: 04 "},
      {"long at 30 fits",
       [](Emitter& e) { e.aus_word(1); e.aus_word(2); e.aus_long(3); },
       "00000000: 00000000: 0001 0002 00000003 "},
      {"long at 31 wraps",
       [](Emitter& e) { e.aus_word(1); e.aus_byte(2); e.aus_byte(3); e.aus_long(4); },
       "00000000: 00000000: 0001 02 03 \n00000002: 00000002: 00000004 "},
      {"long after three words wraps",
       [](Emitter& e) { e.aus_word(1); e.aus_word(2); e.aus_word(3); e.aus_long(4); },
       "00000000: 00000000: 0001 0002 0003 \n00000003: 00000003: 00000004 "},
      {"seven bytes: six, then a fresh header three words on",
       [](Emitter& e) { for (int i = 1; i <= 7; ++i) e.aus_byte(i); },
       "00000000: 00000000: 01 02 03 04 05 06 \n00000003: 00000003: 07 "},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = pass2_rig();
    c.emit(r->em);
    r->close();
    EXPECT_EQ(r->list(), c.list);
  }
}

// aus_words3 leaves everything as three calls of aus_word leave it: the
// files, the counters, the count of bytes and the column, from every column
// of a list line, with the listing on and off, in pass 1, at the ends of the
// buffers and when a file's limit stops the run between two of the words.
TEST(Emitters, ThreeWordsAtOnceAsThreeWords) {
  struct State {
    std::string list, bin;
    int32_t at, at_at;
    uint64_t bytes;
    int line_sp;
    bool stopped;
  };
  const auto run = [](bool at_once, int pass2, int lead_bytes, int list_level, std::size_t limit,
                      int lines) {
    auto r = std::make_unique<Rig>();
    r->fs.limit = limit;
    if (pass2 != 0) r->start_pass2();
    r->lst.list_level = list_level;
    r->sym.lab_wert[kAt] = 0x123;
    bool stopped = false;
    try {
      for (int line = 0; line < lines; ++line) {
        for (int i = 0; i < lead_bytes; ++i) r->em.aus_byte(0x40 + i);
        const int a = 0x10000 * line + 0x1234, b = 0x8000 + line, c = -line;
        if (at_once) {
          r->em.aus_words3(a, b, c);
        } else {
          r->em.aus_word(a);
          r->em.aus_word(b);
          r->em.aus_word(c);
        }
        if (pass2 != 0) r->lst.list_char('\n');
      }
    } catch (const FileLimitExceeded&) {
      stopped = true;
    }
    if (pass2 != 0) r->close();
    return State{file_of(r->fs, "t.lst"),
                 file_of(r->fs, "t.bin"),
                 r->at(),
                 r->at_at(),
                 r->em.bytes,
                 r->lst.line_sp,
                 stopped};
  };
  int stops = 0;
  for (int pass2 = 0; pass2 <= 1; ++pass2)
    for (int lead = 0; lead <= 9; ++lead)
      for (int level : {0, -1})
        for (std::size_t limit : {std::size_t{0}, std::size_t{4099}, std::size_t{20011}}) {
          SCOPED_TRACE(testing::Message() << "pass2 " << pass2 << ", lead bytes " << lead
                                          << ", list level " << level << ", limit " << limit);
          const State want = run(false, pass2, lead, level, limit, 800);
          const State got = run(true, pass2, lead, level, limit, 800);
          EXPECT_EQ(got.list, want.list);
          EXPECT_EQ(got.bin, want.bin);
          EXPECT_EQ(got.at, want.at);
          EXPECT_EQ(got.at_at, want.at_at);
          EXPECT_EQ(got.bytes, want.bytes);
          EXPECT_EQ(got.line_sp, want.line_sp);
          EXPECT_EQ(got.stopped, want.stopped);
          stops += want.stopped;
        }
  EXPECT_GT(stops, 10);  // the limits were reached
}

}  // namespace
}  // namespace orvik::test
