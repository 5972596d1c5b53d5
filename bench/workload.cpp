// The sources of the speed benchmark, each as long as asked, written to
// standard output. Every kind mixes in comment lines, blank lines, comments
// behind statements and lines that end with CR LF, and every one assembles
// without a message. The same kind and length always give the same bytes.
//
// usage: workload KIND LINES
// Sources that refer forward from their first lines, as real programs do:
//   data         dc.w, dc.b, dc.bw and dc.l with small expressions over
//                constants defined at the end
//   labels       4,900 labels (one per ten lines in shorter sources); every
//                statement refers to a random one, defined above or below
//   instructions functions of three-operand instructions and branches, with
//                local labels used before their definition, in label blocks;
//                the constants at the end
//   expressions  dc.w of about 30 operators in 8 levels of parentheses, over
//                constants defined at the end
//   program      modules of about 5,000 lines in label blocks: a header of
//                constants and assignments, 50 routines with local loops and
//                branches forward, the variables and tables at the end; at
//                most about 107,000 lines, since the symbol table holds 5,001
//                entries (exit status 3 for a longer one)
// The same without a name used above its definition:
//   data-back, labels-back, instructions-back, expressions-back
#include <algorithm>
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

  // Whether lines are left beside those kept for the end.
  bool more() const { return room() > 0; }
  long left() const { return left_; }
  // The lines left beside those kept for the end.
  long room() const { return left_ - kept_; }
  // Keeps the last `lines` lines for what raw() writes at the end: more(),
  // room() and statement() leave them alone.
  void keep(long lines) { kept_ = lines; }

  // One statement line (a label, a statement or both), perhaps with a
  // comment behind it, perhaps ended by CR LF; now and then a comment line or
  // a blank line goes before it.
  void statement(const std::string& text) {
    if (room() > 1 && rnd_.chance(4)) raw(comment_line());
    if (room() > 1 && rnd_.chance(3)) raw("");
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

  // A comment line of a few random words.
  std::string comment_line() {
    return (rnd_.chance(50) ? "; " : "\t\t; ") + words(3 + rnd_.below(8));
  }
  // `n` random words.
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

 private:
  Random& rnd_;
  long left_;
  long kept_ = 0;
};

const char* indent(Random& rnd) { return rnd.chance(80) ? "\t" : "        "; }

// ---------------------------------------------------------------------------

// The constants of a source go above their first use, or with `forward` to
// its end, after a first line (if any) that already uses them.
template <std::size_t N>
void head(Writer& out, bool forward, const char* const (&defs)[N], const char* first) {
  if (forward) {
    out.keep(N + 1);
    if (first) out.statement(first);
  } else {
    for (const char* def : defs) out.statement(def);
  }
}
template <std::size_t N>
void tail(Writer& out, bool forward, const char* const (&defs)[N]) {
  if (!forward) return;
  out.keep(0);
  out.raw("; the constants");
  for (const char* def : defs) out.raw(def);
}

void data(Random& rnd, Writer& out, bool forward) {
  static const char* const kDefs[] = {"count   = 12", "size    == $40", "mask    = $ff",
                                      "Base    = $1000"};
  out.raw("; data tables");
  head(out, forward, kDefs, "\tdc.w count, size*2, mask, base+1");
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
  tail(out, forward, kDefs);
}

// ---------------------------------------------------------------------------

// Names of labels: a short word and a number, 4 to 7 characters, so that
// 4,900 of them fit the table's room for names.
std::string label_name(int i) {
  static const char* const kStem[] = {"l", "lp", "tb", "go", "v", "ptr", "x", "end"};
  return format("%s%d", kStem[i % 8], i);
}

// Every statement refers to random labels: with `forward` to any of them,
// else to one defined above.
void labels(Random& rnd, Writer& out, long lines, bool forward) {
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
  out.raw(forward ? "; every statement refers to one of 4,900 labels"
                  : "; every statement refers to labels defined above it");
  const auto any = [&] {
    return names[static_cast<std::size_t>(rnd.below(forward ? kLabels : defined))];
  };
  while (out.more()) {
    std::string line;
    if (n % 6000 == 0) {
      out.statement(format("@ = $%x", rnd.below(64) * 16));
      ++n;
      continue;
    }
    if (defined < kLabels && (n % every == 0 || (!forward && defined == 0) ||
                              out.left() < 3L * (kLabels - defined) + 10))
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

// Functions whose branches and operands refer to the function's locals: with
// `forward` before and after their definition, and to constants defined at
// the end; else only to what is defined above.
void instructions(Random& rnd, Writer& out, long lines, bool forward) {
  // Every function takes four entries of the table (its name and three
  // locals), and every label block one: their length follows from the
  // table's 5,000 entries. @ starts again with every label block, so that
  // every label stays a word address.
  const long per_function = lines / 1100 > 40 ? lines / 1100 : 40;
  const char* const three[] = {"add", "nadd", "and", "nand", "or", "nor", "ADD", "Nor"};
  const char* const branch[] = {"br", "bcc", "bne"};
  static const char* const kDefs[] = {"width   == 16", "mask    == $7fff", "base    == $0100"};
  out.raw("; functions in label blocks");
  head(out, forward, kDefs, nullptr);
  int function = 0;
  while (out.room() > 20) {
    if (function % 4 == 0) {
      out.statement("\tlabel_block");
      out.statement(format("@ = $%x", (function / 4 % 4) * 0x1000));
    }
    const std::string name = format("fn%d", function++);
    out.statement(name + ":" + indent(rnd) + "add base,width,0");
    bool loop = false, next = false;
    // A local, or without `forward` the nearest one defined above it.
    const auto to = [&](bool defined, const char* local) {
      if (forward || defined) return std::string(local);
      return loop ? std::string("_loop") : name;
    };
    for (long i = 1; i < per_function - 1 && out.room() > 8; ++i) {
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
        case 0: line += format("%s %s", branch[rnd.below(3)], to(loop, "_loop").c_str()); break;
        case 1: line += format("%s %s", branch[rnd.below(3)], to(next, "_next").c_str()); break;
        case 2: line += "bne " + to(false, "_done"); break;
        case 3: line += "br " + name; break;
        case 4:
          line += format("%s %s,%s,%d", three[rnd.below(8)], to(loop, "_loop").c_str(),
                         name.c_str(), rnd.below(999));
          break;
        case 5:
          line += format("%s width*2,%s+1,mask&$%x", three[rnd.below(8)], to(next, "_next").c_str(),
                         rnd.below(4096));
          break;
        case 6:
          line += format("%s %d,%d,%d", three[rnd.below(8)], rnd.below(32768), rnd.below(32768),
                         rnd.below(99));
          break;
        case 7:
          line += format("%s $%x, base, %s", three[rnd.below(8)], rnd.below(32768),
                         to(false, "_done").c_str());
          break;
        default:
          line += format("%s %s,%s,%s", three[rnd.below(8)], number(rnd, 32767).c_str(),
                         number(rnd, 32767).c_str(), number(rnd, 32767).c_str());
      }
      out.statement(line);
    }
    // The locals that a function cut short has not defined yet.
    if (!loop) out.raw(forward ? "_loop:\tbr _next" : "_loop:\tbr _loop");
    if (!next) out.raw("_next:\tbr _loop");
    out.raw("_done:\tbr " + name);
  }
  while (out.more()) out.raw("\tadd 1,2,3");
  tail(out, forward, kDefs);
}

// ---------------------------------------------------------------------------

// A program as people write one: modules of about 5,000 lines, each a label
// block at $100 with a header of constants and assignments, 50 routines, and
// its variables and tables at its end. A routine loops back to a local label
// and branches forward past a part of itself and to its end; it calls
// routines of its module and the entry points of other modules, defined above
// or below it. The first statement branches to `main`, the last routine of
// the program.
class Program {
 public:
  // Entries of the symbol table that a module takes at most: its separator,
  // its header, its routines with three locals each, its variables and
  // tables. The table holds 4,999 beside @ and @@, and `reset` takes one.
  static constexpr int kRoutines = 50, kHeader = 10, kData = 24;
  static constexpr int kPerModule = 1 + kHeader + 4 * kRoutines + kData;
  static constexpr int kMostModules = (4999 - 1) / kPerModule;
  static constexpr long kModuleLines = 5000;
  // The lines of a module's header and of its variables and tables, and
  // the fewest lines of a routine.
  static constexpr long kHeaderLines = 18, kDataLines = 44, kRoutineLines = 10;

  Program(Random& rnd, Writer& out, long lines)
      : rnd_(rnd),
        out_(out),
        lines_(lines),
        modules_(static_cast<int>(std::max(1L, (lines + kModuleLines / 2) / kModuleLines))) {}

  // Whether the program's names fit the symbol table, and its routines the
  // lines.
  bool fits() const { return modules_ <= kMostModules; }
  bool long_enough() const { return routines(module_lines(modules_ - 1)) >= 3; }

  void write() {
    out_.raw(format("; a program of %d modules, each a label block of its own at $100", modules_));
    out_.raw(";");
    out_.raw("; reset starts main, the last routine of the program; the entry points");
    out_.raw("; initN and runN of module N are seen by every module.");
    out_.raw("reset::\tbr main\t\t; at the very end");
    for (module_ = 0; module_ < modules_; ++module_) write_module();
  }

 private:
  static constexpr long kPrologue = 5;

  // A module's lines, and where module `m` ends, counted as the lines left.
  long module_lines(int m) const { return module_end(m - 1) - module_end(m); }
  long module_end(int m) const {
    return m < 0 ? lines_ - kPrologue : (lines_ - kPrologue) * (modules_ - 1 - m) / modules_;
  }
  static int routines(long module_lines) {
    const long room = (module_lines - kHeaderLines - kDataLines) / kRoutineLines;
    return static_cast<int>(room < kRoutines ? room : kRoutines);
  }

  const char* ind() { return indent(rnd_); }
  std::string routine_name(int r) const {
    static const char* const kStem[] = {"get",  "put",  "scan", "wait", "send",
                                        "calc", "fill", "copy", "test", "show"};
    if (r == 0) return format("init%d", module_);
    if (r == 1) return format("run%d", module_);
    if (module_ == modules_ - 1 && r == routines_ - 1) return "main";
    return format("%s%d", kStem[r % 10], r / 10);
  }
  // How a routine is defined: the entry points global, the others seen in
  // the module only.
  std::string routine_label(int r) const {
    return routine_name(r) +
           (r < 2 || (module_ == modules_ - 1 && r == routines_ - 1) ? "::" : ":");
  }

  void write_module() {
    const long lines = module_lines(module_);
    routines_ = routines(lines);
    const long body_end = module_end(module_) + kDataLines;
    const long body = out_.left() - kHeaderLines - body_end;
    header();
    const long start = out_.left();
    for (int r = 0; r < routines_; ++r) routine(r, start - body * (r + 1) / routines_);
    data();
  }

  // 18 lines.
  void header() {
    const int m = module_;
    out_.raw("");
    out_.raw("; ----------------------------------------------------------------------------");
    out_.raw(format("; module %d: %s", m, out_.words(4 + rnd_.below(6)).c_str()));
    out_.raw("; ----------------------------------------------------------------------------");
    out_.raw("");
    out_.raw("\tlabel_block");
    out_.raw("\t@ = $100");
    out_.raw("");
    out_.raw(format("io%d\t== $7f00+%d*4\t; the module's ports", m, m));
    out_.raw(format("port\t= io%d+%d", m, 1 + rnd_.below(3)));
    out_.raw(format("size\t= %d", 8 << rnd_.below(4)));
    out_.raw("limit\t= size-1");
    out_.raw(format("mask\t= $%x", (1 << (4 + rnd_.below(5))) - 1));
    out_.raw(format("step\t= %d", 1 + rnd_.below(7)));
    out_.raw("base\t= buf+size\t; the tables are at the end");
    out_.raw("ntab\t= tab_end-tab");
    out_.raw("nbuf\t= buf_end-buf");
    out_.raw("top\t= base+limit");
  }

  // 44 lines.
  void data() {
    out_.raw("");
    out_.raw("; variables");
    static const char* const kVars[] = {"cnt", "tmp", "val", "arg", "res",
                                        "acc", "st",  "cfg", "ver"};
    for (const char* v : kVars) out_.raw(format("%s:\tdc.w 0", v));
    out_.raw("flg:\tdc.w %0000000000000101");
    out_.raw("zero:\tdc.w 0");
    out_.raw("one:\tdc.w 1");
    out_.raw("m1:\tdc.w -1\t\t; minus one");
    out_.raw("ptr:\tdc.w tab");
    out_.raw("sp:\tdc.w stk_end-1");
    out_.raw("");
    out_.raw("; tables");
    std::string line = "tab:";
    for (int l = 0; l < 6; ++l) {
      line += "\tdc.w ";
      for (int i = 0; i < 8; ++i) {
        if (i > 0) line += ',';
        line += number(rnd_, 32767);
      }
      out_.raw(line);
      line.clear();
    }
    out_.raw("tab_end:");
    out_.raw(format("msg:\tdc.b \"module %d, %s\",0", module_, out_.words(2).c_str()));
    out_.raw("txt:\tdc.bw 'ok',13,10");
    out_.raw(format("lv:\tdc.l %d, @", static_cast<int>(rnd_.next() >> 36)));
    out_.raw("\teven 4");
    out_.raw("buf:\tdc.w 0,0,0,0,0,0,0,0");
    for (int l = 0; l < 7; ++l) out_.raw("\tdc.w 0,0,0,0,0,0,0,0");
    out_.raw("buf_end:");
    out_.raw("stk:\tdc.w 0,0,0,0,0,0,0,0");
    out_.raw("\tdc.w 0,0,0,0,0,0,0,0");
    out_.raw("stk_end:");
    out_.raw(";");
    out_.raw(format("; end of module %d", module_));
  }

  // Routine `r`, up to where `end` lines are left.
  void routine(int r, long end) {
    const std::string name = routine_name(r);
    out_.raw("");
    out_.raw(format("; %s: %s", name.c_str(), out_.words(3 + rnd_.below(7)).c_str()));
    const long start = out_.left();
    out_.statement(routine_label(r) + ind() + "add arg,zero,cnt");
    const int setup = 1 + rnd_.below(3);
    bool loop = false, skip = false;
    // Statements while there is room for one (three lines at most, with a
    // comment line and a blank line before it) and for the longest tail.
    for (int i = 0; out_.left() - end > 3 + 4; ++i) {
      std::string line;
      if (!loop && i >= setup) {
        line = "_loop:";
        loop = true;
      } else if (loop && !skip && start - out_.left() >= (start - end) * 3 / 4) {
        line = "_skip:";
        skip = true;
      }
      out_.statement(line + ind() + statement(loop, skip));
    }
    const long tail = 2 + !loop + !skip;
    while (out_.left() - end > tail) out_.raw(ind() + statement(loop, skip));
    if (!loop) out_.raw(format("_loop:%sadd cnt,one,cnt", ind()));
    if (!skip) out_.raw(format("_skip:%sadd acc,val,acc", ind()));
    out_.raw(format("%sbne _loop", ind()));
    out_.raw(format("_end:%sbr %s", ind(), sibling().c_str()));
  }

  // A statement of a routine's body: mostly three-operand instructions,
  // then branches within the routine, calls of other routines.
  std::string statement(bool loop, bool skip) {
    static const char* const kThree[] = {"add", "nadd", "and", "nand", "or", "nor", "add", "ADD"};
    static const char* const kBranch[] = {"bcc", "bne"};
    const char* const three = kThree[rnd_.below(8)];
    switch (rnd_.below(20)) {
      case 9:
      case 10: return format("%s %s", kBranch[rnd_.below(2)], skip ? "_end" : "_skip");
      case 11:
      case 12: return format("%s _end", kBranch[rnd_.below(2)]);
      case 13: return format("bne %s", loop ? "_loop" : "_end");
      case 14:
      case 15: return "br " + sibling();
      case 16: return format("br %s%d", rnd_.chance(70) ? "run" : "init", rnd_.below(modules_));
      case 17: return format("%s cnt,one,cnt", three);
      case 18: return format("%s ptr,step,ptr", three);
      default:
        return format("%s %s,%s,%s", three, operand().c_str(), operand().c_str(),
                      operand().c_str());
    }
  }
  // A routine of this module.
  std::string sibling() { return routine_name(rnd_.below(routines_)); }
  // An operand of a three-operand instruction: a word address or a small
  // number, from 0 to $7fff.
  std::string operand() {
    static const char* const kNames[] = {"cnt",  "tmp",  "val",   "arg",  "res", "acc",
                                         "flg",  "zero", "one",   "m1",   "ptr", "sp",
                                         "port", "size", "limit", "mask", "top", "ntab"};
    switch (rnd_.below(10)) {
      case 0: return format("tab+%d", rnd_.below(48));
      case 1: return format("buf+%d", rnd_.below(64));
      case 2: return number(rnd_, 4095);
      case 3: return format("io%d", rnd_.below(modules_));
      case 4: return rnd_.chance(30) ? "(base+step)&$7fff" : format("base+%d", rnd_.below(8));
      default: return kNames[rnd_.below(18)];
    }
  }

  Random& rnd_;
  Writer& out_;
  long lines_;
  int modules_;
  int module_ = 0;
  int routines_ = 0;
};

// ---------------------------------------------------------------------------

void expressions(Random& rnd, Writer& out, bool forward) {
  static const char* const kDefs[] = {"width   == 16", "mask    == $7fff", "base    = $0100",
                                      "count   = 7"};
  out.raw("; long expressions");
  head(out, forward, kDefs, "\tdc.w (base+count*width)&mask, -width");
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
  tail(out, forward, kDefs);
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
  if (argc != 3 || lines < 100) {
    std::fputs(
        "usage: workload data|labels|instructions|expressions|program LINES (100 or more)\n"
        "       workload data-back|labels-back|instructions-back|expressions-back LINES\n",
        stderr);
    return 2;
  }
  Random rnd(0x0badc0de + static_cast<uint64_t>(lines));
  Writer out(rnd, lines);
  std::string kind = argv[1];
  const std::string back = "-back";
  const bool forward =
      kind.size() <= back.size() || kind.compare(kind.size() - back.size(), back.size(), back) != 0;
  if (!forward) kind.resize(kind.size() - back.size());
  if (kind == "data")
    data(rnd, out, forward);
  else if (kind == "labels")
    labels(rnd, out, lines, forward);
  else if (kind == "instructions")
    instructions(rnd, out, lines, forward);
  else if (kind == "expressions")
    expressions(rnd, out, forward);
  else if (kind == "program" && forward) {
    Program program(rnd, out, lines);
    if (!program.fits()) {
      std::fprintf(stderr,
                   "workload: a program of %ld lines has more names than the symbol table "
                   "holds (at most %d modules of about 5,000 lines)\n",
                   lines, Program::kMostModules);
      return 3;
    }
    if (!program.long_enough()) {
      std::fputs("workload: a program needs more lines\n", stderr);
      return 2;
    }
    program.write();
  } else {
    std::fprintf(stderr, "workload: unknown kind %s\n", argv[1]);
    return 2;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
