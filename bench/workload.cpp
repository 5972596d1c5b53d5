// The sources of the speed benchmark: four kinds of program, each as long as
// asked, written to standard output. Every kind mixes in comment lines, blank
// lines, comments behind statements and lines that end with CR LF, and every
// one assembles without a message. The same kind and length always give the
// same bytes.
//
// usage: workload KIND LINES
//   data         dc.w, dc.b, dc.bw and dc.l with small expressions
//   labels       4,900 labels (one per ten lines in shorter sources); every
//                statement refers to a random one
//   instructions functions of three-operand instructions and branches, with
//                local labels, in label blocks
//   expressions  dc.w of about 30 operators in 8 levels of parentheses
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "generate.hpp"

namespace {

using workload::Expressions;
using workload::format;
using workload::number;
using workload::Random;

// Lines go out through one writer, which mixes in what every kind of source
// has besides its statements, and counts them.
class Writer {
 public:
  Writer(Random& rnd, long lines) : rnd_(rnd), left_(lines) {}

  bool more() const { return left_ > 0; }
  long left() const { return left_; }

  // One statement line (a label, a statement or both), perhaps with a
  // comment behind it, perhaps ended by CR LF; now and then a comment line or
  // a blank line goes before it.
  void statement(const std::string& text) {
    if (left_ > 1 && rnd_.chance(4)) raw(comment_line());
    if (left_ > 1 && rnd_.chance(3)) raw("");
    std::string line = text;
    if (rnd_.chance(12) && line.size() < 110) line += "\t; " + words(2 + rnd_.below(4));
    raw(line);
  }

  // A line exactly as given (no comment, no blank line before it).
  void raw(const std::string& line) {
    if (left_ <= 0) return;
    std::fputs(line.c_str(), stdout);
    std::fputs(rnd_.chance(10) ? "\r\n" : "\n", stdout);
    --left_;
  }

 private:
  std::string comment_line() {
    return (rnd_.chance(50) ? "; " : "\t\t; ") + words(3 + rnd_.below(8));
  }
  std::string words(int n) {
    static const char* const kWords[] = {
        "the",   "loop",  "counter", "Reset", "word",   "of",   "address",  "next",
        "table", "entry", "MASK",    "bits",  "high",   "low",  "(see",     "above)",
        "value", "step",  "buffer",  "end",   "start,", "x=1;", "'quoted'", "carry",
    };
    std::string s;
    for (int i = 0; i < n; ++i) {
      if (i > 0) s += ' ';
      s += kWords[rnd_.below(static_cast<int>(sizeof kWords / sizeof *kWords))];
    }
    return s;
  }

  Random& rnd_;
  long left_;
};

const char* indent(Random& rnd) { return rnd.chance(80) ? "\t" : "        "; }

// ---------------------------------------------------------------------------

void data(Random& rnd, Writer& out) {
  out.raw("; data tables");
  out.statement("count   = 12");
  out.statement("size    == $40");
  out.statement("mask    = $ff");
  out.statement("Base    = $1000");
  const char* const sym[] = {"count", "size", "mask", "base"};
  while (out.more()) {
    std::string line = indent(rnd);
    const int kind = rnd.below(10);
    const int operands = 1 + rnd.below(6);
    if (kind < 5) {  // words
      line += "dc.w ";
      for (int i = 0; i < operands; ++i) {
        if (i > 0) line += rnd.chance(70) ? "," : ", ";
        switch (rnd.below(6)) {
          case 0: line += format("%s+%d", sym[rnd.below(4)], rnd.below(100)); break;
          case 1: line += format("%s*%d", sym[rnd.below(3)], rnd.below(50)); break;
          case 2: line += format("-%d", rnd.below(3000)); break;
          default: line += number(rnd, 65535);
        }
      }
    } else if (kind < 8) {  // bytes
      line += rnd.chance(80) ? "dc.b " : "dc.bw ";
      for (int i = 0; i < operands; ++i) {
        if (i > 0) line += ",";
        switch (rnd.below(5)) {
          case 0: line += rnd.chance(50) ? "\"Text, in Bytes\"" : "'abc'"; break;
          case 1: line += format("'%c'+%d", 'a' + rnd.below(26), rnd.below(20)); break;
          case 2: line += format("mask-%d", rnd.below(200)); break;
          default: line += number(rnd, 255);
        }
      }
    } else {  // longs
      line += "dc.l ";
      for (int i = 0; i < operands && i < 4; ++i) {
        if (i > 0) line += ",";
        switch (rnd.below(4)) {
          case 0: line += format("base*%d", rnd.below(100000)); break;
          case 1: line += format("$%08x", static_cast<unsigned>(rnd.next())); break;
          case 2: line += "@"; break;
          default: line += format("%d", static_cast<int>(rnd.next() >> 40));
        }
      }
    }
    out.statement(line);
  }
}

// ---------------------------------------------------------------------------

// Names of labels: a short word and a number, 4 to 7 characters, so that
// 4,900 of them fit the table's room for names.
std::string label_name(int i) {
  static const char* const kStem[] = {"l", "lp", "tb", "go", "v", "ptr", "x", "end"};
  return format("%s%d", kStem[i % 8], i);
}

void labels(Random& rnd, Writer& out, long lines) {
  // 4,900 labels; a source of fewer than 49,000 lines has one per ten lines.
  const int kLabels = lines >= 49000 ? 4900 : static_cast<int>(lines / 10);
  std::vector<std::string> names;
  std::size_t bytes = 0;
  for (int i = 0; i < kLabels; ++i) {
    names.push_back(label_name(i));
    bytes += names.back().size() + 1;
  }
  if (bytes > 39000) {
    std::fputs("workload: the label names take too much room\n", stderr);
    std::exit(1);
  }
  // One label every `every` statements, and the ones still missing towards
  // the end; @ is set back now and then, so that every label stays a word
  // address.
  const long every = lines / kLabels > 1 ? lines / kLabels : 1;
  int defined = 0;
  long n = 0;
  out.raw("; every statement refers to one of 4,900 labels");
  const auto any = [&] { return names[static_cast<std::size_t>(rnd.below(kLabels))]; };
  while (out.more()) {
    std::string line;
    if (n % 6000 == 0) {
      out.statement(format("@ = $%x", rnd.below(64) * 16));
      ++n;
      continue;
    }
    if (defined < kLabels && (n % every == 0 || out.left() < 3L * (kLabels - defined) + 10))
      line = names[static_cast<std::size_t>(defined++)] + (rnd.chance(20) ? "::" : ":");
    line += indent(rnd);
    switch (rnd.below(8)) {
      case 0: line += "br " + any(); break;
      case 1: line += "bcc " + any() + "+1"; break;
      case 2: line += "bne " + any(); break;
      case 3: line += "dc.w " + any(); break;
      case 4: line += "add " + any() + "," + any() + "," + number(rnd, 32767); break;
      case 5: line += format("nor %d,", rnd.below(4096)) + any() + "," + any(); break;
      case 6: line += "or (" + any() + "+2)," + number(rnd, 255) + ",0"; break;
      default: line += format("nadd $%x,%d,", rnd.below(32768), rnd.below(32768)) + any();
    }
    out.statement(line);
    ++n;
  }
  if (defined < kLabels) {
    std::fputs("workload: too few lines for the labels\n", stderr);
    std::exit(1);
  }
}

// ---------------------------------------------------------------------------

void instructions(Random& rnd, Writer& out, long lines) {
  // Every function takes four entries of the table (its name and three
  // locals), and every label block one: their length follows from the
  // table's 5,000 entries. @ starts again with every label block, so that
  // every label stays a word address.
  const long per_function = lines / 1100 > 40 ? lines / 1100 : 40;
  const char* const three[] = {"add", "nadd", "and", "nand", "or", "nor", "ADD", "Nor"};
  const char* const branch[] = {"br", "bcc", "bne"};
  out.raw("; functions in label blocks");
  out.statement("width   == 16");
  out.statement("mask    == $7fff");
  out.statement("base    == $0100");
  int function = 0;
  while (out.left() > 20) {
    if (function % 4 == 0) {
      out.statement("\tlabel_block");
      out.statement(format("@ = $%x", (function / 4 % 4) * 0x1000));
    }
    const std::string name = format("fn%d", function++);
    out.statement(name + ":" + indent(rnd) + "add base,width,0");
    bool loop = false, next = false;
    for (long i = 1; i < per_function - 1 && out.left() > 8; ++i) {
      std::string line;
      if (!loop && i >= per_function / 4) {
        line = "_loop:";
        loop = true;
      } else if (!next && i >= per_function / 2) {
        line = "_next: ";
        next = true;
      }
      line += indent(rnd);
      switch (rnd.below(12)) {
        case 0: line += format("%s _loop", branch[rnd.below(3)]); break;
        case 1: line += format("%s _next", branch[rnd.below(3)]); break;
        case 2: line += "bne _done"; break;
        case 3: line += "br " + name; break;
        case 4:
          line += format("%s _loop,%s,%d", three[rnd.below(8)], name.c_str(), rnd.below(999));
          break;
        case 5:
          line += format("%s width*2,_next+1,mask&$%x", three[rnd.below(8)], rnd.below(4096));
          break;
        case 6:
          line += format("%s %d,%d,%d", three[rnd.below(8)], rnd.below(32768), rnd.below(32768),
                         rnd.below(99));
          break;
        case 7: line += format("%s $%x, base, _done", three[rnd.below(8)], rnd.below(32768)); break;
        default:
          line += format("%s %s,%s,%s", three[rnd.below(8)], number(rnd, 32767).c_str(),
                         number(rnd, 32767).c_str(), number(rnd, 32767).c_str());
      }
      out.statement(line);
    }
    // The locals that a function cut short has not defined yet.
    if (!loop) out.raw("_loop:\tbr _next");
    if (!next) out.raw("_next:\tbr _loop");
    out.raw("_done:\tbr " + name);
  }
  while (out.more()) out.raw("\tadd 1,2,3");
}

// ---------------------------------------------------------------------------

void expressions(Random& rnd, Writer& out) {
  out.raw("; long expressions");
  out.statement("width   == 16");
  out.statement("mask    == $7fff");
  out.statement("base    = $0100");
  out.statement("count   = 7");
  Expressions ex(rnd);
  while (out.more()) {
    const bool blanks = rnd.chance(10);
    std::string line;
    do {
      line = indent(rnd);
      line += "dc.w ";
      if (rnd.chance(20))
        line += ex.make(3, blanks) + ", " + ex.make(3, blanks);
      else
        line += ex.make(8, blanks);
    } while (line.size() > 150);
    out.statement(line);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
  if (argc != 3 || lines < 100) {
    std::fputs("usage: workload data|labels|instructions|expressions LINES (100 or more)\n",
               stderr);
    return 2;
  }
  Random rnd(0x0badc0de + static_cast<uint64_t>(lines));
  Writer out(rnd, lines);
  const std::string kind = argv[1];
  if (kind == "data")
    data(rnd, out);
  else if (kind == "labels")
    labels(rnd, out, lines);
  else if (kind == "instructions")
    instructions(rnd, out, lines);
  else if (kind == "expressions")
    expressions(rnd, out);
  else {
    std::fprintf(stderr, "workload: unknown kind %s\n", argv[1]);
    return 2;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
