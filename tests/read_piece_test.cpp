// The reader takes plain text in runs straight from the stream's buffer and
// leaves everything else, the end of the buffer included, to its rules one
// character at a time. A source read one byte at a time (so that no run can
// start) or in small pieces (so that runs stop anywhere) must give exactly the
// run it gives when the whole file is in one buffer.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support.hpp"

namespace orvik::test {
namespace {

// Everything a run leaves: the console, every file and the result.
std::string outcome(const std::string& source, std::size_t piece) {
  MemRun r(source);
  r.fs.files["mem.org"] = "m ?0000 ?0101\n";
  r.fs.read_piece = piece;
  r.fs.cap = 1 << 20;  // a source may ask for gigabytes of fill words
  std::string all;
  try {
    r.run();
  } catch (const FileCapExceeded&) {
    all = "cut at the cap|";
  }
  all += r.con.out;
  all += "|site " + std::to_string(r.result.site) + " message " + std::to_string(r.result.message) +
         " line " + std::to_string(r.result.line) + "|";
  for (const auto& [name, content] : r.fs.files) all += name + "=" + content + "|";
  return all;
}

void expect_same_in_pieces(const std::string& source, const std::string& what) {
  const std::string whole = outcome(source, 0);
  for (std::size_t piece : {1, 2, 5, 17, 23, 64})
    ASSERT_EQ(outcome(source, piece), whole) << what << ", read " << piece << " bytes at a time";
}

// Sources of plausible lines (labels, statements with operand expressions,
// comments) laid out with blanks, TABs, capitals and CR LF in random places,
// and now and then a piece that the reader's rules treat apart.
class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  std::string source() {
    std::string s = "k1 == 5\nK2 == $10\n";
    for (int i = 0; i < 8; ++i)
      s += "lab" + std::to_string(i) + " == " + std::to_string(i * 100) + "\n";
    const int lines = pick(60) + 1;
    for (int i = 0; i < lines; ++i) s += line(i);
    return s;
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return pick(100) < percent; }

  std::string blanks() {
    static const char* const kBlanks[] = {" ", "  ", "\t", "\t\t", " \t", "\t "};
    return kBlanks[pick(6)];
  }
  std::string cased(std::string w) {
    if (chance(30))
      for (char& c : w)
        if (c >= 'a' && c <= 'z' && chance(50)) c = static_cast<char>(c - 0x20);
    return w;
  }
  // Terms and expressions whose values lie from 0 to 255.
  std::string term() {
    switch (pick(10)) {
      case 0: return std::to_string(pick(100));
      case 1: return "$" + std::string(1, "0123456789abcdefABCDEF"[pick(22)]);
      case 2: return "%1" + std::string(static_cast<std::size_t>(pick(4)), '0');
      case 3: return cased("k1");
      case 4: return cased("k2");
      case 5: return "'" + std::string(1, "aZ;,( "[pick(6)]) + "'";
      case 6: return "(" + term() + "&" + term() + ")";
      // parentheses hold blanks, capitals in quotes, nested parentheses
      case 7: return "(" + blanks() + cased("'Q'") + blanks() + "&(" + term() + "))";
      case 8: return "((" + term() + ")" + blanks() + "|" + term() + ")";
      default: return cased("lab") + std::to_string(pick(3));
    }
  }
  std::string expr() {
    static const char* const kOps[] = {"+", "&", "|", "^", "==", "!=", ">>", "<"};
    std::string e = term();
    for (int n = pick(2); n > 0; --n) {
      if (chance(20)) e += ' ';
      e += kOps[pick(8)];
      if (chance(20)) e += ' ';
      e += term();
    }
    return chance(20) ? "(" + e + ")" : e;
  }
  std::string operands(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      if (i > 0) s += chance(20) ? ", " : ",";
      s += expr();
      if (chance(10)) s += blanks();
    }
    return s;
  }
  std::string statement() {
    static const char* const kThree[] = {"add", "nadd", "and", "nand", "or", "nor"};
    static const char* const kBranch[] = {"br", "bcc", "bne"};
    switch (pick(8)) {
      case 0:
      case 1:
      case 2: return cased(kThree[pick(6)]) + blanks() + operands(3);
      case 3: return cased(kBranch[pick(3)]) + blanks() + operands(1);
      case 4: return cased("dc.w") + blanks() + operands(pick(4) + 1);
      case 5: return cased("dc.b") + blanks() + (chance(50) ? "\"o, k;\"," : "") + operands(1);
      case 6: return cased("dc.l") + blanks() + operands(2);
      default: return chance(50) ? cased("odd") : cased("even");
    }
  }
  std::string line(int i) {
    static const char* const kOdd[] = {"\r", "\0", "\x80", "(",    "'",   "\"",  ",",
                                       ";",  "::", "=",    " = 1", "x y", "\xff"};
    std::string s;
    if (chance(30)) s += cased("l") + std::to_string(i) + (chance(20) ? "::" : ":");
    if (chance(85)) s += blanks() + statement();
    if (chance(1)) {
      const auto at = static_cast<std::size_t>(pick(static_cast<int>(s.size()) + 1));
      s.insert(at, kOdd[pick(13)]);
    }
    if (chance(25)) s += blanks() + "; note, (a) 'b' \"c\"" + blanks();
    // a quote inside parentheses, then blanks up to a comment
    if (chance(1)) s += " dc.l ('a)" + blanks() + ";x";
    if (chance(3)) s += std::string(static_cast<std::size_t>(pick(140)), chance(50) ? ' ' : 'q');
    return s + (chance(15) ? "\r\n" : "\n");
  }

  std::mt19937 rng_;
};

TEST(ReadInPieces, GeneratedSourcesRunAlikeWhateverTheBuffer) {
  Generator gen(20240611);
  int whole_runs = 0;
  for (int i = 0; i < 300; ++i) {
    const std::string source = gen.source();
    expect_same_in_pieces(source, "generated source " + std::to_string(i));
    if (outcome(source, 0).find("|site 0 ") != std::string::npos) ++whole_runs;
  }
  // Many sources must run to their end, or only their first lines are tried.
  EXPECT_GT(whole_runs, 100);
}

// Lines about the pass-2 limit of 160 bytes: the limit stops a run wherever it
// falls, in blanks, a name, an operand field or a comment.
TEST(ReadInPieces, LinesAtTheLengthLimit) {
  for (int len = 150; len <= 170; ++len) {
    const std::string pad(static_cast<std::size_t>(len), 'a');
    const std::string blanks(static_cast<std::size_t>(len), ' ');
    for (const std::string& source :
         {" dc.b " + pad + "\n", " dc.w 1," + pad.substr(0, 5) + blanks + "\n", blanks + "odd\n",
          "; " + pad + "\n", " odd ;" + pad + "\n", pad + "\n", pad + " = 1\n",
          " dc.b \"" + pad + "\"\n", pad.substr(0, 3) + ": " + pad.substr(0, 3) + "\n",
          " dc.w (" + pad + ")\n", " dc.w 'a'+(" + blanks.substr(0, 9) + pad + "\n"}) {
      expect_same_in_pieces("a==1\n" + source + " dc.w 7\n", "line of " + std::to_string(len));
    }
  }
}

// Quotes and blanks in the modes of the reader: the fast path notes what
// get_operand must know of them as get_operand notes them in what read_char
// returns, so that blanks are kept or dropped alike.
TEST(ReadInPieces, QuotesInParenthesesAndOpenStrings) {
  for (const char* source : {
           "\tdc.l ('a)  ;x\n",
           "\tdc.l ('a')  ;x\n",
           "\tdc.l (1,\"2)\t; x\n",
           // the string of the first line closes in the field of the second
           "\tdc.l 'a\ndc.l 1+'  ;c\n",
           "\tdc.l \"a\ndc.l 1, x\"  ;c\n",
           // blanks in strings, which del_blank keeps only where its strings
           // are the reader's
           "\tdc.b 'a b', \"c ' d\"\n",
           "\tdc.l 'a\ndc.l x y'+1\n",
           "\tdc.l ('a)+'b c'\n",
       }) {
    expect_same_in_pieces(source, source);
  }
}

// The reader takes sixteen bytes at a time where it can: a byte of each
// class that its runs tell apart, at each position of such a chunk and of
// the one after it, in plain text, in parentheses, in both strings and in a
// string after a quote in parentheses (where del_blank keeps no blanks).
TEST(ReadInPieces, EveryClassOfByteAtEveryPositionOfAChunk) {
  const std::string classes("\0\t\n\r\x01\x0b \"'(),;AZa_0\x80\xff", 20);
  struct Mode {
    const char* open;
    char fill;  // 0: "0+0+..."
    const char* rest;
  };
  for (const Mode& mode : {Mode{"", 0, "+K, 'A q', (k + 1), \"Z\" ;c"},
                           Mode{"(", 0, "+K), 'Aq' ;c"}, Mode{"'", 'k', "K q', (K+1) ;c"},
                           Mode{"\"", 'k', "K q\", (K+1) ;c"}, Mode{"('q)+'", 'k', "Kk q';c"}}) {
    for (int at = 0; at < 34; ++at) {
      for (char c : classes) {
        std::string field = mode.open;
        for (int i = 0; i < at; ++i) field += mode.fill != 0 ? mode.fill : "0+"[i % 2];
        field += c;
        field += mode.rest;
        expect_same_in_pieces("k == 1\n dc.b " + field + "\n dc.w 2\n",
                              "byte " + std::to_string(static_cast<unsigned char>(c)) + " at " +
                                  std::to_string(at) + " after \"" + mode.open + "\"");
      }
    }
  }
}

// A field after blanks and TABs that fill less than a chunk, one or more,
// of lengths about a chunk's, plain or a string first, ended in each
// way the reader tells apart: a comma, the line end, CR LF, a lone CR, a
// comment after nothing, a blank or TABs, blanks, or plain text that meets a
// string or parentheses.
TEST(ReadInPieces, FieldsAfterBlanksOfEveryLength) {
  // The counts about the ends of the chunks: less than one, all of one, more.
  for (int blanks : {0, 1, 14, 15, 16, 17}) {
    std::string lead;
    for (int i = 0; i < blanks; ++i) lead += i % 3 == 1 ? '\t' : ' ';
    for (int len : {0, 1, 2, 12, 13, 14, 15, 16, 17, 18}) {
      std::string plain, quoted = "'";
      for (int i = 0; i < len; ++i) {
        plain += "1+K"[i % 3];
        quoted += "aB ,;\"x"[i % 7];
      }
      for (const std::string& field : {plain, quoted + "'", quoted + "'+K", quoted}) {
        for (const char* end : {",7\n", "\n", "\r\n", "\r,7\n", "\t; c\n", ";c\n", " ;c\n",
                                "\t\t;c\n", "\t,7\n", "  ,7\n", "'a'\n", "(1)\n", " 1\n"}) {
          expect_same_in_pieces("k == 1\n dc.b " + lead + field + end + " dc.b 2\n",
                                std::to_string(blanks) + " blanks, then " + field + end);
        }
      }
    }
  }
}

TEST(ReadInPieces, CorpusAndFixtureSources) {
  namespace fs = std::filesystem;
  std::vector<fs::path> paths;
  for (const auto& e : fs::directory_iterator(fs::path(ORVIK_SOURCE_DIR) / "fuzz" / "corpus"))
    if (e.is_regular_file()) paths.push_back(e.path());
  for (const auto& e : fs::recursive_directory_iterator(ORVIK_FIXTURES))
    if (e.is_regular_file() && e.path().extension() == ".mac") paths.push_back(e.path());
  ASSERT_FALSE(paths.empty());
  for (const fs::path& p : paths) {
    std::string source = read_file(p.string());
    source = source.substr(0, source.find('\x01'));  // a fuzz input: its source part
    expect_same_in_pieces(source, p.filename().string());
  }
}

}  // namespace
}  // namespace orvik::test
