// The memory-image formats and the symbol file of the command-line mode.
// The writers are checked byte for byte on small images, and their files are
// read back by strict parsers written from the formats' grammars (Intel HEX,
// COE, Logisim, MIF) and, for MIF, by srec_cat.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "cli.hpp"
#include "cli/memory_run.hpp"
#include "e2e_support.hpp"
#include "formats.hpp"
#include "support.hpp"

namespace orvik::test {
namespace {

using Words = std::vector<uint16_t>;

// ---- strict parsers ----------------------------------------------------------

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The lines of a file whose every line ends with LF (a CR before it is
// allowed); false if the last line has no line end.
bool split_lines(const std::string& text, std::vector<std::string>& lines) {
  lines.clear();
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t lf = text.find('\n', begin);
    if (lf == std::string::npos) return false;
    std::string line = text.substr(begin, lf - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    begin = lf + 1;
  }
  return true;
}

struct HexRecord {
  unsigned address;  // in words
  unsigned words;
};

// Intel HEX as the word-addressed reader of a 16-bit memory takes it:
// record = ":" LL AAAA TT {DD} CC; LL counts data bytes, two per word, high
// byte first; AAAA is a word address; all bytes LL..CC sum to 0 mod 256;
// type 00 (data) and a single closing 01 (":00000001FF"). Returns "" or the
// first fault; fills the memory (word address -> word) and the records.
std::string parse_ihex(const std::string& text, std::map<unsigned, uint16_t>& memory,
                       std::vector<HexRecord>& records) {
  memory.clear();
  records.clear();
  std::vector<std::string> lines;
  if (!split_lines(text, lines)) return "the last line has no line end";
  bool ended = false;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& l = lines[n];
    const std::string where = "line " + std::to_string(n + 1) + ": ";
    if (ended) return where + "a record after the end-of-file record";
    if (l.empty() || l[0] != ':') return where + "no ':' at the start";
    if ((l.size() - 1) % 2 != 0) return where + "an odd number of hex digits";
    std::vector<unsigned> b;
    for (std::size_t i = 1; i < l.size(); i += 2) {
      int hi = hex_value(l[i]), lo = hex_value(l[i + 1]);
      if (hi < 0 || lo < 0) return where + "not a hex digit";
      b.push_back(static_cast<unsigned>(hi * 16 + lo));
    }
    if (b.size() < 5) return where + "too short for a record";
    const unsigned ll = b[0], address = b[1] * 256 + b[2], type = b[3];
    if (b.size() != ll + 5) return where + "LL does not match the data";
    unsigned sum = 0;
    for (unsigned x : b) sum += x;
    if (sum % 256 != 0) return where + "bad checksum";
    if (type == 1) {
      if (ll != 0 || address != 0) return where + "a malformed end-of-file record";
      ended = true;
      continue;
    }
    if (type != 0) return where + "unknown record type " + std::to_string(type);
    if (ll == 0 || ll % 2 != 0) return where + "data that is no whole number of words";
    for (unsigned w = 0; w < ll / 2; ++w) {
      const unsigned at = address + w;
      if (at > 0x7fff) return where + "a word beyond address 7FFF";
      if (memory.count(at)) return where + "word " + std::to_string(at) + " given twice";
      memory[at] = static_cast<uint16_t>(b[4 + 2 * w] * 256 + b[5 + 2 * w]);
    }
    records.push_back({address, ll / 2});
  }
  if (!ended) return "no end-of-file record";
  return {};
}

// Xilinx COE: statements "keyword = value ;" with whitespace (line ends
// included) around the tokens, ';' starting a comment when no statement is
// open; memory_initialization_radix (2, 10 or 16) before
// memory_initialization_vector, the last keyword, whose words are separated
// by a comma (with optional whitespace) or by whitespace and ended by ';'.
// Only comments and whitespace may follow. Words must fit 16 bits.
std::string parse_coe(const std::string& text, Words& words) {
  words.clear();
  std::size_t p = 0;
  auto skip_ws = [&] {
    while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
  };
  auto skip_comment = [&] {
    while (p < text.size() && text[p] != '\n') ++p;
  };
  int radix = 0;
  for (;;) {
    skip_ws();
    if (p == text.size()) return "no memory_initialization_vector";
    if (text[p] == ';') {
      skip_comment();
      continue;
    }
    std::string key;
    while (p < text.size() && (std::isalpha(static_cast<unsigned char>(text[p])) || text[p] == '_'))
      key += static_cast<char>(std::tolower(static_cast<unsigned char>(text[p++])));
    skip_ws();
    if (key.empty() || p == text.size() || text[p] != '=') return "a statement without '='";
    ++p;
    skip_ws();
    if (key == "memory_initialization_radix") {
      std::string v;
      while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) v += text[p++];
      if (v != "2" && v != "10" && v != "16") return "a bad radix '" + v + "'";
      radix = std::stoi(v);
      skip_ws();
      if (p == text.size() || text[p] != ';') return "the radix is not ended by ';'";
      ++p;
      skip_comment();
      continue;
    }
    if (key != "memory_initialization_vector") return "unknown keyword '" + key + "'";
    if (radix == 0) return "the vector comes before the radix";
    for (;;) {
      std::string digits;
      while (p < text.size() && std::isalnum(static_cast<unsigned char>(text[p])))
        digits += text[p++];
      if (digits.empty()) return "a word expected";
      unsigned long v = 0;
      for (char c : digits) {
        int d = hex_value(c);
        if (d < 0 || d >= radix)
          return "'" + digits + "' is no number of radix " + std::to_string(radix);
        v = v * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
        if (v > 0xffff) return "'" + digits + "' does not fit 16 bits";
      }
      words.push_back(static_cast<uint16_t>(v));
      const std::size_t before = p;
      skip_ws();
      if (p == text.size()) return "the vector is not ended by ';'";
      if (text[p] == ';') break;
      if (text[p] == ',') {
        ++p;
        skip_ws();
      } else if (p == before) {
        return std::string("a bad separator '") + text[p] + "'";
      }
    }
    ++p;  // the ';' that ends the vector; a comment may follow
    skip_comment();
    skip_ws();
    if (p != text.size()) return "text after the vector";
    return {};
  }
}

// Logisim "v2.0 raw": the first line exactly "v2.0 raw", then tokens
// separated by whitespace (line ends included): a hex value, or a decimal
// count, '*' and a hex value for that many copies. Values fill addresses 0,
// 1, 2, ... of a 32768 x 16 memory.
std::string parse_logisim(const std::string& text, Words& words) {
  words.clear();
  std::vector<std::string> lines;
  if (!split_lines(text, lines)) return "the last line has no line end";
  if (lines.empty() || lines[0] != "v2.0 raw") return "the header is not 'v2.0 raw'";
  for (std::size_t n = 1; n < lines.size(); ++n) {
    std::istringstream in(lines[n]);
    for (std::string token; in >> token;) {
      unsigned long count = 1;
      std::string value = token;
      const std::size_t star = token.find('*');
      if (star != std::string::npos) {
        const std::string c = token.substr(0, star);
        value = token.substr(star + 1);
        if (c.empty() || c.size() > 5 || c.find_first_not_of("0123456789") != std::string::npos)
          return "a bad count in '" + token + "'";
        count = std::stoul(c);
        if (count == 0) return "a count of 0 in '" + token + "'";
      }
      if (value.empty() || value.size() > 4) return "a bad value in '" + token + "'";
      unsigned long v = 0;
      for (char c : value) {
        if (hex_value(c) < 0) return "a bad value in '" + token + "'";
        v = v * 16 + static_cast<unsigned>(hex_value(c));
      }
      if (words.size() + count > 32768) return "more values than the memory holds";
      words.insert(words.end(), count, static_cast<uint16_t>(v));
    }
  }
  return {};
}

// MIF as this assembler writes it and srec_cat and Quartus read it: the four
// settings with upper-case keywords (WIDTH=16, DEPTH, both radixes HEX),
// "CONTENT BEGIN" on a line of its own, then "A : D;" for every address
// 0..DEPTH-1 in order, each once, data of at most 4 hex digits, and "END;".
std::string parse_mif(const std::string& text, Words& words) {
  words.clear();
  std::vector<std::string> lines;
  if (!split_lines(text, lines)) return "the last line has no line end";
  if (lines.size() < 6) return "too short";
  if (lines[0] != "WIDTH=16;") return "no WIDTH=16;";
  if (lines[1].rfind("DEPTH=", 0) != 0 || lines[1].back() != ';') return "no DEPTH";
  const std::string d = lines[1].substr(6, lines[1].size() - 7);
  if (d.empty() || d.find_first_not_of("0123456789") != std::string::npos) return "a bad DEPTH";
  const unsigned long depth = std::stoul(d);
  if (lines[2] != "ADDRESS_RADIX=HEX;" || lines[3] != "DATA_RADIX=HEX;") return "bad radixes";
  if (lines[4] != "CONTENT BEGIN") return "no CONTENT BEGIN line";
  if (lines.back() != "END;") return "no END;";
  if (lines.size() - 6 != depth) return "the entries do not match DEPTH";
  for (std::size_t i = 5; i + 1 < lines.size(); ++i) {
    const std::string& l = lines[i];
    const std::size_t colon = l.find(" : ");
    if (colon == std::string::npos || l.back() != ';') return "a bad entry '" + l + "'";
    const std::string a = l.substr(0, colon), v = l.substr(colon + 3, l.size() - colon - 4);
    if (a.empty() || v.empty() || v.size() > 4) return "a bad entry '" + l + "'";
    unsigned long address = 0, value = 0;
    for (char c : a) {
      if (hex_value(c) < 0) return "a bad address in '" + l + "'";
      address = address * 16 + static_cast<unsigned>(hex_value(c));
    }
    for (char c : v) {
      if (hex_value(c) < 0) return "a bad datum in '" + l + "'";
      value = value * 16 + static_cast<unsigned>(hex_value(c));
    }
    if (address != i - 5) return "address " + a + " out of order";
    words.push_back(static_cast<uint16_t>(value));
  }
  return {};
}

// The words of a hex-file memory, addresses 0..n-1 all present.
Words dense(const std::map<unsigned, uint16_t>& memory) {
  Words w;
  for (const auto& [address, value] : memory) {
    if (address != w.size()) return {};
    w.push_back(value);
  }
  return w;
}

// The big-endian words of a BIN file, a trailing byte dropped.
Words bin_words(const std::string& bin) {
  Words w;
  for (std::size_t i = 0; i + 1 < bin.size() && w.size() < 32768; i += 2)
    w.push_back(static_cast<uint16_t>(static_cast<unsigned char>(bin[i]) * 256 +
                                      static_cast<unsigned char>(bin[i + 1])));
  return w;
}

Words padded(Words w, std::size_t depth) {
  w.resize(depth, 0);
  return w;
}

const Words kThree = {0x1234, 0x0001, 0xabcd};

// ---- the writers, byte for byte -------------------------------------------

TEST(FormatWriters, ThreeWords) {
  EXPECT_EQ(mif_image(kThree, 3),
            "WIDTH=16;\nDEPTH=3;\nADDRESS_RADIX=HEX;\nDATA_RADIX=HEX;\nCONTENT BEGIN\n"
            "0000 : 1234;\n0001 : 0001;\n0002 : ABCD;\nEND;\n");
  EXPECT_EQ(coe_image(kThree, 3),
            "memory_initialization_radix=16;\nmemory_initialization_vector=\n"
            "1234,\n0001,\nABCD;\n");
  // 06+12+34+01+AB+CD = 1C5; 100-C5 = 3B.
  EXPECT_EQ(ihex_image(kThree, 3), ":0600000012340001ABCD3B\n:00000001FF\n");
  EXPECT_EQ(logisim_image(kThree, 3), "v2.0 raw\n\n1234 0001 abcd\n");
}

TEST(FormatWriters, ThreeWordsPaddedToTen) {
  EXPECT_EQ(mif_image(kThree, 10),
            "WIDTH=16;\nDEPTH=10;\nADDRESS_RADIX=HEX;\nDATA_RADIX=HEX;\nCONTENT BEGIN\n"
            "0000 : 1234;\n0001 : 0001;\n0002 : ABCD;\n0003 : 0000;\n0004 : 0000;\n"
            "0005 : 0000;\n0006 : 0000;\n0007 : 0000;\n0008 : 0000;\n0009 : 0000;\nEND;\n");
  EXPECT_EQ(coe_image(kThree, 10),
            "memory_initialization_radix=16;\nmemory_initialization_vector=\n"
            "1234,\n0001,\nABCD,\n0000,\n0000,\n0000,\n0000,\n0000,\n0000,\n0000;\n");
  // The second record starts at word 0008 (a byte-addressed file would say
  // 0010). 10+12+34+01+AB+CD = 1CF, 100-CF = 31; 04+08 = 0C, 100-0C = F4.
  EXPECT_EQ(ihex_image(kThree, 10),
            ":1000000012340001ABCD0000000000000000000031\n"
            ":0400080000000000F4\n"
            ":00000001FF\n");
  EXPECT_EQ(logisim_image(kThree, 10), "v2.0 raw\n\n1234 0001 abcd 7*0\n");
}

TEST(FormatWriters, LinesAndRecordsOfLongerImages) {
  Words w;
  for (unsigned i = 0; i < 17; ++i) w.push_back(static_cast<uint16_t>(0x0101 * i));
  // Eight tokens to a line; the padding run is the next token.
  EXPECT_EQ(logisim_image(w, 17),
            "v2.0 raw\n\n0000 0101 0202 0303 0404 0505 0606 0707\n"
            "0808 0909 0a0a 0b0b 0c0c 0d0d 0e0e 0f0f\n1010\n");
  EXPECT_EQ(logisim_image(Words(w.begin(), w.begin() + 8), 9),
            "v2.0 raw\n\n0000 0101 0202 0303 0404 0505 0606 0707\n1*0\n");
  // 8 + 8 + 1 words. 10 + 2*(0+1+...+7) = 48, 100-48 = B8;
  // 10+08 + 2*(8+9+...+F) = D0, 100-D0 = 30; 02+10+10+10 = 32, 100-32 = CE.
  EXPECT_EQ(ihex_image(w, 17),
            ":1000000000000101020203030404050506060707B8\n"
            ":10000800080809090A0A0B0B0C0C0D0D0E0E0F0F30\n"
            ":020010001010CE\n"
            ":00000001FF\n");

  // A full memory: 4096 records of 8 words, the last at 7FF8.
  std::map<unsigned, uint16_t> memory;
  std::vector<HexRecord> records;
  const Words full(32768, 0xffff);
  ASSERT_EQ(parse_ihex(ihex_image(full, 32768), memory, records), "");
  ASSERT_EQ(records.size(), 4096u);
  EXPECT_EQ(records.back().address, 0x7ff8u);
  EXPECT_EQ(dense(memory), full);
  Words back;
  ASSERT_EQ(parse_logisim(logisim_image(full, 32768), back), "");
  EXPECT_EQ(back, full);
}

TEST(FormatWriters, SymbolFileShowsWhatTheDumpShows) {
  // Locals, @-names, a symbol left unresolved and the separator are left
  // out; block symbols of one name in two blocks both stand, in table order.
  MemRun r(
      "g::     dc.w 1\n"
      "_l:     dc.w 2\n"
      "@x = 5\n"
      "y = nowhere\n"
      "neg = -1\n"
      ".d:     dc.w 3\n"
      "b:      dc.w 4\n"
      "        label_block\n"
      "b:      dc.w b\n"
      "a_name_of_16_chr == g\n");
  auto a = std::make_unique<Assembler>(r.con, r.fs);
  r.result = a->run_dialogue();
  ASSERT_TRUE(r.result.ok());
  EXPECT_EQ(symbol_file(a->symbols()),
            "g 00000000\n"
            "neg ffffffff\n"
            ".d 00000002\n"
            "b 00000003\n"
            "b 00000004\n"
            "a_name_of_16_chr 00000000\n");
}

TEST(FormatNames, KnownNamesAndTheirFiles) {
  EXPECT_EQ(format_names(), "mif, coe, ihex, logisim, sym");
  const FileNames n{"my dir/v1.2/prog.s", "my dir/v1.2/prog.lst", "my dir/v1.2/prog.bin"};
  EXPECT_EQ(format_file(n, Format::Mif), "my dir/v1.2/prog.mif");
  EXPECT_EQ(format_file(n, Format::Coe), "my dir/v1.2/prog.coe");
  EXPECT_EQ(format_file(n, Format::Ihex), "my dir/v1.2/prog.hex");
  EXPECT_EQ(format_file(n, Format::Logisim), "my dir/v1.2/prog.lgs");
  EXPECT_EQ(format_file(n, Format::Sym), "my dir/v1.2/prog.sym");
  EXPECT_EQ(find_format("MIF"), nullptr);
  EXPECT_EQ(find_format(""), nullptr);
}

TEST(FormatOptions, ParsesFormatsAndDepth) {
  struct Case {
    std::vector<std::string> args;
    std::vector<Format> formats;
    std::size_t depth;
  };
  const Case cases[] = {
      {{"p"}, {}, 0},
      {{"--format=sym,mif", "p"}, {Format::Mif, Format::Sym}, 0},
      {{"-f", "ihex", "p", "-f", "coe,ihex"}, {Format::Coe, Format::Ihex}, 0},
      {{"-flogisim", "--format", "mif", "p"}, {Format::Mif, Format::Logisim}, 0},
      {{"--depth=1", "p"}, {}, 1},
      {{"p", "--depth", "32768", "-f", "mif"}, {Format::Mif}, 32768},
      {{"--depth=5", "--depth=7", "p"}, {}, 7},
  };
  for (const Case& c : cases) {
    Options o;
    ASSERT_EQ(parse_options(c.args, o), "") << c.args[0];
    EXPECT_EQ(o.formats, c.formats) << c.args[0];
    EXPECT_EQ(o.depth, c.depth) << c.args[0];
    EXPECT_EQ(o.file, "p");
  }
}

TEST(FormatOptions, RefusesBadFormatsAndDepths) {
  const std::string depth_error = "--depth needs a number of words from 1 to 32768, not '";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--format=vhdl", "p"}, "unknown format 'vhdl' (known: mif, coe, ihex, logisim, sym)"},
      {{"-f", "mif,hex", "p"}, "unknown format 'hex' (known: mif, coe, ihex, logisim, sym)"},
      {{"-f", "mif,", "p"}, "empty name in the format list 'mif,'"},
      {{"--format=", "p"}, "empty name in the format list ''"},
      {{"p", "-f"}, "option '-f' needs a list of formats (mif, coe, ihex, logisim, sym)"},
      {{"p", "--format"},
       "option '--format' needs a list of formats (mif, coe, ihex, logisim, sym)"},
      {{"--formats=mif", "p"}, "unknown option '--formats=mif'"},
      {{"--depth=0", "p"}, depth_error + "0'"},
      {{"--depth=32769", "p"}, depth_error + "32769'"},
      {{"--depth=100000", "p"}, depth_error + "100000'"},
      {{"--depth=-1", "p"}, depth_error + "-1'"},
      {{"--depth=12k", "p"}, depth_error + "12k'"},
      {{"--depth=", "p"}, depth_error + "'"},
      {{"p", "--depth"}, "option '--depth' needs a number of words"},
  };
  for (const Case& c : cases) {
    Options o;
    EXPECT_EQ(parse_options(c.args, o), c.error) << c.args[0];
  }
}

// ---- the parsers reject corrupted files -------------------------------------

TEST(StrictParsers, AcceptTheWritersAndRejectCorruptedFiles) {
  const Words w = {0x1234, 0x0001, 0xabcd, 0xffff, 0, 0x8000, 7, 8, 9};
  std::map<unsigned, uint16_t> memory;
  std::vector<HexRecord> records;
  const std::string hex = ihex_image(w, 12);
  ASSERT_EQ(parse_ihex(hex, memory, records), "");
  EXPECT_EQ(dense(memory), padded(w, 12));
  auto with = [](std::string s, const std::string& from, const std::string& to) {
    const std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
  };
  const std::pair<std::string, std::string> bad_hex[] = {
      {with(hex, "0001ABCD", "0001ABCE"), "line 1: bad checksum"},
      {with(hex, ":00000001FF\n", ""), "no end-of-file record"},
      {with(hex, ":00000001FF\n", ":00000001FF\n:00000001FF\n"),
       "line 4: a record after the end-of-file record"},
      {with(hex, ":08000800", ":09000800"), "line 2: LL does not match the data"},
      {with(hex, ":0800", ":08G0"), "line 2: not a hex digit"},
      {with(hex, ":0800", "0800"), "line 2: no ':' at the start"},
      {with(hex, "\n:0000", ":0000"), "line 2: an odd number of hex digits"},
      {hex.substr(0, hex.size() - 1), "the last line has no line end"},
      {hex.substr(0, hex.find('\n') + 1) + hex, "line 2: word 0 given twice"},
  };
  for (const auto& [text, error] : bad_hex) EXPECT_EQ(parse_ihex(text, memory, records), error);

  Words back;
  const std::string coe = coe_image(w, 12);
  ASSERT_EQ(parse_coe(coe, back), "");
  EXPECT_EQ(back, padded(w, 12));
  // The forms the grammar allows besides the writer's.
  EXPECT_EQ(parse_coe("; a comment\nMEMORY_INITIALIZATION_RADIX = 16; radix\n"
                      "memory_initialization_vector = 23f4 721, 11ff ;\n",
                      back),
            "");
  EXPECT_EQ(back, (Words{0x23f4, 0x721, 0x11ff}));
  const std::pair<std::string, std::string> bad_coe[] = {
      {with(coe, "0000;\n", "0000\n"), "the vector is not ended by ';'"},
      {with(coe, "0001,", "0001;"), "text after the vector"},
      {with(coe, "ABCD,", "ABCD:"), "a bad separator ':'"},
      {with(coe, "ABCD,", "ABCDE,"), "'ABCDE' does not fit 16 bits"},
      {with(coe, "0001,", "00G1,"), "'00G1' is no number of radix 16"},
      {with(coe, "1234,", ","), "a word expected"},
      {with(coe, "radix=16", "radix=8"), "a bad radix '8'"},
      {with(coe, "memory_initialization_radix=16;\n", ""), "the vector comes before the radix"},
      {with(coe, "vector=", "vector"), "a statement without '='"},
  };
  for (const auto& [text, error] : bad_coe) EXPECT_EQ(parse_coe(text, back), error);

  const std::string lgs = logisim_image(w, 12);
  ASSERT_EQ(parse_logisim(lgs, back), "");
  EXPECT_EQ(back, padded(w, 12));
  ASSERT_EQ(parse_logisim("v2.0 raw\n1234 1 abcd\n3*ff 0\n", back), "");
  EXPECT_EQ(back, (Words{0x1234, 1, 0xabcd, 0xff, 0xff, 0xff, 0}));
  const std::pair<std::string, std::string> bad_lgs[] = {
      {with(lgs, "v2.0 raw", "v2.0 raw "), "the header is not 'v2.0 raw'"},
      {with(lgs, "v2.0 raw", "v2.0 Raw"), "the header is not 'v2.0 raw'"},
      {with(lgs, "3*0", "*0"), "a bad count in '*0'"},
      {with(lgs, "3*0", "3*"), "a bad value in '3*'"},
      {with(lgs, "3*0", "0*0"), "a count of 0 in '0*0'"},
      {with(lgs, "3*0", "x*0"), "a bad count in 'x*0'"},
      {with(lgs, "abcd", "abcde"), "a bad value in 'abcde'"},
      {with(lgs, "abcd", "# c"), "a bad value in '#'"},
      {with(lgs, "3*0", "32767*0"), "more values than the memory holds"},
  };
  for (const auto& [text, error] : bad_lgs) EXPECT_EQ(parse_logisim(text, back), error);

  const std::string mif = mif_image(w, 12);
  ASSERT_EQ(parse_mif(mif, back), "");
  EXPECT_EQ(back, padded(w, 12));
  const std::pair<std::string, std::string> bad_mif[] = {
      {with(mif, "WIDTH", "width"), "no WIDTH=16;"},
      {with(mif, "DEPTH=12", "DEPTH=11"), "the entries do not match DEPTH"},
      {with(mif, "END;\n", ""), "no END;"},
      {with(mif, "0002 : ABCD;", "0003 : ABCD;"), "address 0003 out of order"},
      {with(mif, "0002 : ABCD;", "0002 : ABCDE;"), "a bad entry '0002 : ABCDE;'"},
      {with(mif, "0002 : ABCD;", "0002 : ABCD"), "a bad entry '0002 : ABCD'"},
      {with(mif, "CONTENT BEGIN\n", "CONTENT BEGIN 0000 : 1234;\n"), "no CONTENT BEGIN line"},
  };
  for (const auto& [text, error] : bad_mif) EXPECT_EQ(parse_mif(text, back), error);
}

// ---- the real program --------------------------------------------------------

std::string example_source() {
  return read_file(std::string(ORVIK_SOURCE_DIR) + "/examples/blink.mac");
}
Words example_words() {
  return bin_words(read_file(std::string(ORVIK_FIXTURES) + "/blink/blink.bin"));
}

// The path of a program on PATH, or "".
std::string find_tool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string d; std::getline(dirs, d, ':');) {
    const std::filesystem::path p = std::filesystem::path(d.empty() ? "." : d) / name;
    if (access(p.c_str(), X_OK) == 0) return p.string();
  }
  return {};
}

// Checks every format file of `base` (a path in `dir`) against the words.
void expect_images(const TempDir& dir, const std::string& base, const Words& words) {
  Words back;
  EXPECT_EQ(parse_mif(dir.read(base + ".mif"), back), "");
  EXPECT_EQ(back, words) << "mif";
  EXPECT_EQ(parse_coe(dir.read(base + ".coe"), back), "");
  EXPECT_EQ(back, words) << "coe";
  const std::string lgs = dir.read(base + ".lgs");
  EXPECT_EQ(parse_logisim(lgs, back), "");
  EXPECT_EQ(lgs.rfind("v2.0 raw\n\n", 0), 0u);  // srec_cat wants the empty line
  EXPECT_EQ(back, words) << "logisim";
  std::map<unsigned, uint16_t> memory;
  std::vector<HexRecord> records;
  EXPECT_EQ(parse_ihex(dir.read(base + ".hex"), memory, records), "");
  EXPECT_EQ(dense(memory), words) << "ihex";
  // Records of 8 words at 0, 8, 16, ..., only the last shorter: never one
  // at address 2 (Quartus' reader would take the file as byte-addressed).
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].address, 8 * i);
    if (i + 1 < records.size()) {
      EXPECT_EQ(records[i].words, 8u);
    }
    EXPECT_NE(records[i].address, 2u);
  }
}

const char* const kSymbols =
    "slow 00000001\nleds 00007f00\nstart 00000000\nfetch 00000006\nshown 0000000a\n"
    "first 00000012\nlength 0000000f\nsize 00000013\ncount 00000014\nzero 00000015\n"
    "one 00000016\nminus1 00000017\nident 00000018\npatterns 00000020\n"
    "patterns_end 0000002f\ndelay 0000002f\ncount 00000037\nticks 00000038\n";

TEST(FormatProgram, WritesEveryFormatNextToTheSource) {
  TempDir dir;
  dir.write("out dir/v1.2/blink.mac", example_source());
  dir.write("mem.org", "");
  ProcResult r = run_orvik(
      dir, {"-f", "mif,coe", "--format=ihex", "-f", "logisim,sym,mif", "out dir/v1.2/blink"}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  // The empty template fills nothing, and the run says so.
  EXPECT_EQ(r.err, "out dir/v1.2/blink.mac: warning: the template 'mem.org' has no placeholder\n");
  EXPECT_EQ(r.out, "\n Pass 1\n Pass 2\n" + message_line(0, "Normales Ende", 53));
  expect_images(dir, "out dir/v1.2/blink", example_words());
  EXPECT_EQ(dir.read("out dir/v1.2/blink.sym"), kSymbols);
  EXPECT_FALSE(dir.exists("out dir/v1.mif"));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"mem.mem", "mem.org", "mem.sch", "out dir"}));

  // Padded to 64 words.
  r = run_orvik(dir, {"--depth=64", "--format=mif,coe,ihex,logisim", "out dir/v1.2/blink.mac"}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  expect_images(dir, "out dir/v1.2/blink", padded(example_words(), 64));
  // 57 words, 8 to a line, and a run of 7 zero words.
  EXPECT_TRUE(dir.read("out dir/v1.2/blink.lgs").ends_with(" 0000\n4000 7*0\n"));
  // The depth is not applied to the symbol file.
  EXPECT_EQ(dir.read("out dir/v1.2/blink.sym"), kSymbols);
}

TEST(FormatProgram, AProgramLongerThanTheDepthIsAUsageError) {
  TempDir dir;
  dir.write("blink.mac", example_source());
  dir.write("mem.org", "");
  ProcResult r = run_orvik(dir, {"--depth=57", "-f", "mif", "blink"}, "");
  EXPECT_EQ(r.status, 0) << r.err;
  Words back;
  EXPECT_EQ(parse_mif(dir.read("blink.mif"), back), "");
  EXPECT_EQ(back, example_words());
  for (const char* f : {"blink.mif", "blink.lst", "blink.bin", "mem.mem", "mem.sch"})
    std::filesystem::remove(dir / f);

  r = run_orvik(dir, {"--depth=56", "-f", "mif,coe,ihex,logisim,sym", "blink"}, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "orvik: 'blink.mac' gives 57 words, more than --depth=56; nothing was written\n");
  // Pass 1 counts the words: the run ends there, before the list and BIN
  // files are created; a usage error writes nothing on standard output.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"blink.mac", "mem.org"}));
}

TEST(FormatProgram, NoFormatFileAfterAFailingRunOrAUsageError) {
  TempDir dir;
  dir.write("p.mac", "        dc.w 1\n        br nowhere\n");
  dir.write("mem.org", "");
  const std::vector<std::string> all = {"-f", "mif,coe,ihex,logisim,sym", "p"};
  ProcResult r = run_orvik(dir, all, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("p.mac:2:12: error: Label nicht gefunden [57]\n")) << r.err;
  // Of a failed run only the list file is kept.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"mem.org", "p.lst", "p.mac"}));

  // A failure after pass 2 (the filled template cannot be made) is a
  // failing run too.
  dir.write("p.mac", "        dc.w 1\n");
  std::filesystem::remove(dir / "p.lst");
  std::vector<std::string> named = all;
  named.insert(named.begin(), "--filled=no/m.sch");
  r = run_orvik(dir, named, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "orvik: cannot create 'no/m.sch': No such file or directory\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"mem.org", "p.lst", "p.mac"}));

  // Usage errors come before the assembly: nothing is written at all.
  TempDir clean;
  clean.write("p.hex", "        dc.w 1\n");
  clean.write("mem.org", "");
  const std::pair<std::vector<std::string>, std::string> usage[] = {
      {{"-f", "mif,vhdl", "p.hex"},
       "orvik: unknown format 'vhdl' (known: mif, coe, ihex, logisim, sym)\n"},
      {{"--depth=0", "p.hex"}, "orvik: --depth needs a number of words from 1 to 32768, not '0'\n"},
      {{"-f", "ihex", "p.hex"}, "orvik: 'p.hex' would be overwritten by the output file 'p.hex'\n"},
  };
  for (const auto& [args, error] : usage) {
    r = run_orvik(clean, args, "");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, error + "Try 'orvik --help'.\n");
    EXPECT_EQ(clean.entries(), (std::vector<std::string>{"mem.org", "p.hex"}));
  }
  // A source named like a format file of another format is fine.
  r = run_orvik(clean, {"-f", "mif", "p.hex"}, "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(clean.read("p.mif"), mif_image({1}, 1));
}

TEST(FormatProgram, WordsAreThoseOfMemMem) {
  TempDir dir;
  dir.write("mem.org", "");
  // An empty program still gives a memory of one zero word.
  dir.write("e.mac", "");
  ProcResult r = run_orvik(dir, {"-f", "mif,coe,ihex,logisim,sym", "e"}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  expect_images(dir, "e", {0});
  EXPECT_EQ(dir.read("e.hex"), ":020000000000FE\n:00000001FF\n");
  EXPECT_EQ(dir.read("e.lgs"), "v2.0 raw\n\n1*0\n");
  EXPECT_EQ(dir.read("e.sym"), "");

  // A trailing single byte has no word.
  dir.write("o.mac", "        dc.w $1234,$5678\n        odd\n");
  r = run_orvik(dir, {"-f", "mif,coe,ihex,logisim", "o"}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("o.bin"), std::string("\x12\x34\x56\x78\x00", 5));
  expect_images(dir, "o", {0x1234, 0x5678});

  // 32770 words: the images hold the first 32768, like mem.mem, and so fit
  // the largest depth.
  dir.write("big.mac", "        dc.w $abcd\n        even 32770,$7f\n        dc.w $ffff\n");
  r = run_orvik(dir, {"-f", "mif,coe,ihex,logisim", "--depth=32768", "big"}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  Words big(32768, 0x007f);
  big[0] = 0xabcd;
  expect_images(dir, "big", big);
}

// srec_cat (Debian's srecord) reads the MIF back into a binary. It stores
// each 16-bit MIF word low byte first, so "-byte-swap 2" swaps the bytes of
// every word back into the file's order, which is the BIN file's big-endian
// order.
TEST(FormatReaders, SrecCatReadsTheMifBack) {
  const std::string srec_cat = find_tool("srec_cat");
  if (srec_cat.empty()) {
    if (std::getenv("CI")) FAIL() << "srec_cat is not installed (CI is set, so this is no skip)";
    GTEST_SKIP() << "srec_cat is not installed";
  }
  struct Case {
    std::string source;
    std::vector<std::string> depth;
    Words words;
  };
  Words blocks;
  std::string source;
  for (unsigned i = 0; i < 600; ++i) {
    blocks.push_back(static_cast<uint16_t>(i * 0x9e37u + 0x1111u));
    source += i == 0 ? "        dc.w " : i % 10 == 0 ? "\n        dc.w " : ",";
    source += std::to_string(blocks.back());
  }
  const Case cases[] = {
      {example_source(), {}, example_words()},
      {example_source(), {"--depth=100"}, padded(example_words(), 100)},
      {source + "\n", {}, blocks},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("prog.mac", c.source);
    dir.write("mem.org", "");
    std::vector<std::string> args = {"-f", "mif", "prog"};
    args.insert(args.end(), c.depth.begin(), c.depth.end());
    ProcResult r = run_orvik(dir, args, "");
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_program(srec_cat, dir.path(),
                    {"prog.mif", "-MIF", "-byte-swap", "2", "-o", "back.bin", "-binary"}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bin_words(dir.read("back.bin")), c.words);
    EXPECT_EQ(dir.read("back.bin").size(), 2 * c.words.size());
  }
}

// ---- writing, in memory ----------------------------------------------------

TEST(FormatRun, AFileThatCannotBeWrittenFailsTheRun) {
  for (bool lock : {true, false}) {
    CliRun r;
    r.fs.files["p.mac"] = "        dc.w 1\n";
    r.fs.files["mem.org"] = "";
    if (lock)
      r.fs.locked.insert("p.coe");
    else
      r.fs.fail_close.insert("p.coe");
    const Outcome out = r.run({"-f", "mif,coe,ihex", "p.mac"});
    EXPECT_EQ(out.status, kExitError);
    EXPECT_FALSE(out.complete);
    EXPECT_EQ(out.diagnostic, "orvik: 'p.coe' cannot be written\n");
    EXPECT_EQ(r.file("p.mif"), mif_image({1}, 1));
    EXPECT_FALSE(r.fs.has("p.hex"));
  }
}

}  // namespace
}  // namespace orvik::test
