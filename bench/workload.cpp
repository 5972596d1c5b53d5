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
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// splitmix64: the same numbers on every machine and library.
struct Random {
  uint64_t state;
  explicit Random(uint64_t seed) : state(seed) {}
  uint64_t next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
};

std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, f);
  const int n = std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return std::string(buf, static_cast<std::size_t>(n < 0 ? 0 : n));
}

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

// A small number in one of the notations.
std::string number(Random& rnd, int most) {
  const int v = rnd.below(most + 1);
  switch (rnd.below(5)) {
    case 0: return format("$%x", v);
    case 1: return format("$%X", v);
    case 2: {
      std::string s = "%";
      for (int b = 15; b >= 0; --b)
        if ((v >> b) != 0 || b == 0) s += static_cast<char>('0' + ((v >> b) & 1));
      return s;
    }
    default: return format("%d", v);
  }
}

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

// One expression: level 0 is a chain of terms and operators of the groups
// that bind tighter than &, with the whole masked to a word at its end; each
// level holds one parenthesized chain of the next, down to `depth`. It is
// made as a list of tokens, so that the operators it keeps pending can be
// counted: the evaluator holds at most 20.
class Expressions {
 public:
  explicit Expressions(Random& rnd) : rnd_(rnd) {}

  // An expression of `depth` levels of parentheses; with `blanks`, blanks
  // around its operators.
  std::string make(int depth, bool blanks) {
    for (;;) {
      tokens_.clear();
      chain(0, depth, true);
      tokens_.push_back({"&", 6});
      tokens_.push_back({"$7fff", kTerm});
      if (!too_deep()) break;
    }
    std::string s;
    for (const Token& t : tokens_) {
      const bool binary = t.group >= 1 && t.group <= 10;
      if (blanks && binary) s += ' ';
      s += t.text;
      if (blanks && binary) s += ' ';
    }
    return s;
  }

 private:
  // Groups as the evaluator has them: 0 a prefix operator, 1..10 the binary
  // operators, and the parentheses and terms apart.
  static constexpr int kTerm = -1, kOpen = 12, kClose = 13;
  struct Token {
    std::string text;
    int group;
  };

  void term() {
    static const char* const kSym[] = {"width", "mask", "base", "Count"};
    if (rnd_.chance(12)) tokens_.push_back({std::string(1, "-~!"[rnd_.below(3)]), 0});
    switch (rnd_.below(7)) {
      case 0: tokens_.push_back({kSym[rnd_.below(4)], kTerm}); break;
      case 1: tokens_.push_back({format("'%c'", 'a' + rnd_.below(26)), kTerm}); break;
      default: tokens_.push_back({number(rnd_, rnd_.chance(80) ? 99 : 4095), kTerm});
    }
  }
  void op(bool top) {
    static const Token kTop[] = {{"+", 2}, {"-", 2}, {"*", 1},  {"<<", 3}, {">>", 3},
                                 {"+", 2}, {"-", 2}, {"==", 5}, {"<", 4},  {"!=", 5}};
    static const Token kAny[] = {{"+", 2},  {"-", 2},  {"*", 1},  {"&", 6},   {"|", 8},  {"^", 7},
                                 {"<<", 3}, {">>", 3}, {"&&", 9}, {"||", 10}, {"<=", 4}, {">=", 4},
                                 {"+", 2},  {"-", 2},  {"|", 8},  {"^", 7}};
    tokens_.push_back(top ? kTop[rnd_.below(10)] : kAny[rnd_.below(16)]);
  }
  void chain(int level, int depth, bool top) {
    const int items = 3 + rnd_.below(2);
    const int nested = level < depth ? rnd_.below(items) : -1;
    for (int i = 0; i < items; ++i) {
      if (i > 0) {
        // A quotient or remainder only by a number that is not 0.
        if (i != nested && rnd_.chance(12)) {
          tokens_.push_back({rnd_.chance(50) ? "/" : "\\", 1});
          tokens_.push_back({format("%d", 1 + rnd_.below(9)), kTerm});
          continue;
        }
        op(top);
      }
      if (i == nested) {
        tokens_.push_back({"(", kOpen});
        chain(level + 1, depth, false);
        tokens_.push_back({")", kClose});
      } else {
        term();
      }
    }
  }

  // Whether the evaluator would hold more than 20 operators or values
  // pending before a term: it reduces every pending operator of the same or
  // a tighter group before it stacks the next one.
  bool too_deep() const {
    std::vector<int> ops;
    int values = 0;
    for (const Token& t : tokens_) {
      if (t.group == kTerm || t.group == 0 || t.group == kOpen) {
        if (ops.size() > 20 || values > 20) return true;
        if (t.group == kTerm)
          ++values;
        else
          ops.push_back(t.group);
        continue;
      }
      const int bound = t.group == kClose ? kOpen : t.group;
      while (!ops.empty() && ops.back() <= bound) {
        const int g = ops.back();
        ops.pop_back();
        if (g == kOpen) break;
        if (g != 0) --values;
      }
      if (t.group != kClose) ops.push_back(t.group);
    }
    return false;
  }

  Random& rnd_;
  std::vector<Token> tokens_;
};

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
