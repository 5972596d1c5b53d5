// The memory image mem.mem and the template fill mem.org -> mem.sch: hexout
// on its own over in-memory files, and at the end of whole runs.
#include <gtest/gtest.h>

#include <map>

#include "memfiles.hpp"
#include "support.hpp"

namespace orvik::test {
namespace {

// A BIN file of `count` words, all 0 except those named.
std::string words(int count, const std::map<int, int>& set = {}) {
  // The value-initialised bytes give every word not named in `set` the value 0. Each index in
  // `set` must be below `count`, since the writes that follow are not bounds-checked.
  std::string bin(static_cast<std::size_t>(count) * 2, '\0');
  for (auto [index, value] : set) {
    // High byte first, the order hexout reads: 0x0102 is stored as 01 02 and comes out in mem.mem
    // as "0102".
    bin[static_cast<std::size_t>(index) * 2] = static_cast<char>(value >> 8);
    bin[static_cast<std::size_t>(index) * 2 + 1] = static_cast<char>(value);
  }
  return bin;
}

// hexout alone, over the BIN file "t.bin" and the template given.
struct HexRun : Core {
  int site;  // 0: returned normally

  HexRun(const std::string& bin, const std::string& org) {
    fs.files["t.bin"] = bin;
    fs.files["mem.org"] = org;
    // The input files must be in place before this, because hexout runs inside the constructor. A
    // test only looks at the site and the two outputs afterwards.
    site = stop_site([&] {
      TemplateUse use;
      hexout(ctx, {"t.bin"}, use);
    });
  }
  std::string mem() const { return file("mem.mem"); }
  std::string sch() const { return file("mem.sch"); }
};

std::string zeros(int n) { return std::string(static_cast<std::size_t>(n), '0'); }

TEST(MemoryImage, OneWordALine) {
  struct Case {
    std::string bin;
    std::string mem;
  };
  // Only whole words get a line: one byte leaves just the header, and seven bytes give three words
  // with the last byte dropped. The case with zero bytes passes its length of 8, as a plain
  // literal would end at the first zero.
  const Case cases[] = {
      {"", "@0000\r\n"},
      {"\x7f", "@0000\r\n"},
      {std::string("\x12\x34\x00\x01\x00\x02\x41\x42", 8),
       "@0000\r\n1234\r\n0001\r\n0002\r\n4142\r\n"},
      {"\x01\x02\x03\x04\x05\x06\x07", "@0000\r\n0102\r\n0304\r\n0506\r\n"},
      {"\xab\xcd\xff\xff", "@0000\r\nabcd\r\nffff\r\n"},
  };
  for (const Case& c : cases) {
    HexRun r(c.bin, "");
    EXPECT_EQ(r.site, 0);
    EXPECT_EQ(r.mem(), c.mem) << hex_bytes(c.bin);
    EXPECT_EQ(r.sch(), "");
  }
}

TEST(MemoryImage, AtMost32768Words) {
  // The five extra bytes are two more words and an odd byte, none of which may reach the image.
  std::string bin = words(32768, {{0, 0x0102}, {32767, 0xbeef}}) + "\x11\x22\x33\x44\x55";
  // "?0001" takes bit 1 of block 0, set in word 0 (0x0102), so its value ends in 1. In "?<715" the
  // '<' counts as 12, so the block is 12 * 10 + 7 = 127; bit 15 of its last word, 0xbeef, is bit
  // 255 of the value and makes the leading 8.
  HexRun r(bin, "?0001?<715");
  ASSERT_EQ(r.site, 0);
  const std::string mem = r.mem();
  // The header takes 7 bytes, and each word takes 6: four digits, CR and LF.
  ASSERT_EQ(mem.size(), 7u + 32768u * 6u);
  EXPECT_EQ(mem.substr(0, 13), "@0000\r\n0102\r\n");
  EXPECT_EQ(mem.substr(mem.size() - 6), "beef\r\n");
  EXPECT_EQ(r.sch(), zeros(63) + "1" + "8" + zeros(63));
}

// Bit k of the 256-bit value is the chosen bit of word base + k.
TEST(TemplateFill, Placeholders) {
  // A placeholder is '?', two characters for the block and two for the bit. A block is 256 words,
  // so base is block * 256, and the 64 hex digits run from word base + 255 down to word base.
  struct Case {
    const char* what;
    std::string bin;
    std::string org;
    std::string sch;
  };
  // Words 0 and 2 set bits 0 and 2, giving the last digit 5; word 255 sets the top bit, giving the
  // first digit 8.
  const std::string bit0_words = words(256, {{0, 1}, {2, 1}, {255, 1}});
  // Bit 15 is set in both words but bit 0 only in word 256, so a mix-up of the two bits shows in
  // the result.
  const std::string block1 = words(512, {{256, 0xffff}, {511, 0x8000}});
  const std::string ones = std::string(512, '\xff');  // block 0, every bit set
  std::map<int, int> high;
  high[99 * 256 + 255] = 0x8000;
  // Block 127 is read next to block 27, which is all 0, so losing the hundred from the block
  // number would be noticed.
  high[127 * 256] = 0x0001;
  const std::string full = words(32768, high);
  const std::string fs64 = std::string(64, 'f');
  // Each character counts as its code minus that of '0', digit or not: '/' is -1, ':' is 10 and
  // 'A' is 17. So "1/" is 10 - 1 = 9 and "A0" is 170, whose first word, 43520, lies past the 32768
  // of the store.
  const Case cases[] = {
      {"words 0, 2, 255", bit0_words, "?0000", "8" + zeros(62) + "5"},
      {"block 01 bit 15", block1, "?0115", "8" + zeros(62) + "1"},
      {"block 01 bit 00", block1, "?0100", zeros(63) + "1"},
      {"text around", bit0_words, "INIT_00 => X\"?0000\",\r\n",
       "INIT_00 => X\"8" + zeros(62) + "5\",\r\n"},
      {"adjacent", words(256, {{0, 1}, {1, 2}}), "?0000?0001", zeros(63) + "1" + zeros(63) + "2"},
      {"the same block twice, out of order", block1, "?0100 ?0000 ?0100",
       zeros(63) + "1 " + zeros(64) + " " + zeros(63) + "1"},
      {"bit 15 of all", ones, "?0015", fs64},
      {"bit 16", ones, "?0116", zeros(64)},
      {"bit 31", ones, "?0031", zeros(64)},
      {"bit 99", ones, "?0099", zeros(64)},
      {"block beyond the object code", ones, "?0100", zeros(64)},
      {"block 99, bit 15", full, "?9915", "8" + zeros(63)},
      {"block 127, the last in the store", full, "?2700?<700", zeros(64) + zeros(63) + "1"},
      // any bytes: the arithmetic decides, and outside the store is 0
      {"block 1/ = 9", words(9 * 256 + 1, {{9 * 256, 1}}), "?1/00", zeros(63) + "1"},
      {"bit 0: = 10", words(1, {{0, 0x0400}}), "?000:", zeros(63) + "1"},
      {"letters: block 170", std::string(65536, '\xff'), "?A000", zeros(64)},
      {"block -10", ones, "?/000", zeros(64)},
      {"bit -1", ones, "?00/9", zeros(64)},
      // cut short by the end of the template: copied unchanged
      {"cut short", ones, "ab?01", "ab?01"},
      {"a lone ? at the end", ones, "x?", "x?"},
      {"cut short after a full one", ones, "?0015?00", fs64 + "?00"},
  };
  for (const Case& c : cases) {
    HexRun r(c.bin, c.org);
    EXPECT_EQ(r.site, 0) << c.what;
    EXPECT_EQ(r.sch(), c.sch) << c.what;
  }
}

TEST(TemplateFill, TemplateWithoutPlaceholderCopiedByteForByte) {
  const char raw[] = "line one\r\nline two\n\0\x01\x7f\x80\xff\r\r\n";
  // The explicit length keeps the zero byte inside the text, and the - 1 leaves out only the
  // literal's terminator.
  const std::string org(raw, sizeof raw - 1);
  HexRun r(words(3, {{0, 0xffff}}), org);
  EXPECT_EQ(r.site, 0);
  EXPECT_EQ(r.sch(), org);
}

TEST(MemoryImage, ReadWords) {
  MemFileSystem fs;
  std::vector<uint16_t> w;
  EXPECT_FALSE(read_words(fs, "t.bin", w));
  fs.files["t.bin"] = "\x12\x34\xab\xcd\x01";
  ASSERT_TRUE(read_words(fs, "t.bin", w));
  EXPECT_EQ(w, (std::vector<uint16_t>{0x1234, 0xabcd}));
  // The vector still holds two words from the call before, so this also checks that they are
  // replaced, not added to. Word 32767 is the last one kept; the 9 after it is dropped.
  fs.files["t.bin"] = words(32769, {{32767, 7}, {32768, 9}});
  ASSERT_TRUE(read_words(fs, "t.bin", w));
  ASSERT_EQ(w.size(), 32768u);
  EXPECT_EQ(w.back(), 7);
}

// The failure sites of hexout, at the end of a whole run: each stops with
// its message line and leaves the files complete before it.
TEST(MemoryFiles, EndOfARun) {
  const std::string mem = "@0000\r\n1234\r\n0005\r\n";
  // Bit 0 is clear in 0x1234 and set in 0x0005, so only bit 1 of the value is set, which is 2.
  const std::string sch = "X\"" + zeros(63) + "2\"\r\n";
  struct Case {
    const char* what;
    int site;
    const char* text;
    std::string mem;
    std::string sch;
  };
  // The expected files follow the order of work: read the BIN file, write mem.mem, open mem.org,
  // then open mem.sch. A missing template therefore still leaves a full mem.mem, and a failed
  // close is reported although mem.sch has all its bytes.
  const Case cases[] = {
      {"normal end", 0, "Normales Ende", mem, sch},
      {"BIN file unreadable", 80, "BIN-Datei konnte nicht geoeffnet werden", "<missing>",
       "<missing>"},
      {"mem.mem locked", 81, "MEM.MEM konnte nicht geoeffnet werden", "<missing>", "<missing>"},
      {"mem.org missing", 82, "MEM.ORG konnte nicht geoeffnet werden", mem, "<missing>"},
      {"mem.sch locked", 83, "MEM.SCH konnte nicht geoeffnet werden", mem, "<missing>"},
      {"mem.mem write lost", 41, "Datei konnte nicht geschrieben werden", "@0000\r\n12",
       "<missing>"},
      {"mem.sch close failed", 41, "Datei konnte nicht geschrieben werden", mem, sch},
  };
  for (const Case& c : cases) {
    const std::string what = c.what;
    MemRun r("dc.w $1234\ndc.w 5\n");
    r.fs.files["mem.org"] = "X\"?0000\"\r\n";
    if (what == "BIN file unreadable") r.fs.fail_reads["t.bin"] = 0;
    if (what == "mem.mem locked") r.fs.locked.insert("mem.mem");
    if (what == "mem.org missing") r.fs.files.erase("mem.org");
    if (what == "mem.sch locked") r.fs.locked.insert("mem.sch");
    // Nine bytes are the 7 of the header and the first two digits of 1234, hence the "12" at the
    // end of the expected text.
    if (what == "mem.mem write lost") r.fs.fail_at["mem.mem"] = 9;
    if (what == "mem.sch close failed") r.fs.fail_close.insert("mem.sch");
    EXPECT_EQ(r.run().result.site, c.site) << what;
    EXPECT_EQ(r.tail(), "\n Pass 1\n Pass 2\n" + message_line(c.site, c.text, 3)) << what;
    // The BIN file is written before hexout starts, so it is complete in every case, even where
    // reading it back fails.
    EXPECT_EQ(r.bin(), std::string("\x12\x34\x00\x05", 4)) << what;
    EXPECT_EQ(r.file("mem.mem"), c.mem) << what;
    EXPECT_EQ(r.file("mem.sch"), c.sch) << what;
  }
}

}  // namespace
}  // namespace orvik::test
