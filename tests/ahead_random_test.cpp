// Random programs of labels in every scope, assignments, @-names, label
// blocks and conditional assembly, with references before and after their
// definitions: each runs with pass 1 writing ahead and with both passes in
// full, and must give the same in every byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "../fuzz/dialogue_check.hpp"
#include "support.hpp"

namespace orvik {
namespace {

// The same stream of numbers for the same seed on every machine.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed * 0x9e3779b97f4a7c15ull + 1) {}
  uint32_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return static_cast<uint32_t>(s_ >> 11);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
  bool chance(int one_in) { return below(one_in) == 0; }
  template <std::size_t N>
  const char* pick(const char* const (&of)[N]) {
    return of[below(static_cast<int>(N))];
  }

 private:
  uint64_t s_;
};

// The texts one after the other (appended, as GCC 12 warns wrongly about
// some chains of operator+).
template <class... T>
std::string cat(const T&... parts) {
  std::string s;
  (s += ... += parts);
  return s;
}

// Names by scope, the pools apart (a block label named as a global would
// only stop pass 1); "nowhere" is never defined.
const char* const kGlobals[] = {"g0", "g1", "g2", "g3", "g4", "g5"};
const char* const kBlocks[] = {"b0", "b1", "b2", ".d0", ".d1"};
const char* const kLocals[] = {"_l0", "_l1", "_l2"};
const char* const kAts[] = {"@a", "@b"};

class Program {
 public:
  explicit Program(uint64_t seed) : rnd_(seed) {}

  std::string make() {
    const int lines = 4 + rnd_.below(40);
    for (int i = 0; i < lines; ++i) line();
    while (open_ifs_-- > 0) out_ += " endif\n";
    // The globals referred to before their definitions get them at the end.
    if (!rnd_.chance(8))
      for (const char* g : kGlobals)
        if (!fresh(g).empty()) out_ += cat(g, " == ", number(), "\n");
    if (rnd_.chance(40)) out_ += " dc.b 'open";
    if (rnd_.chance(40)) out_ += " dc.w (1";
    return out_;
  }
  // Whether a name was used where it was not defined yet (or nowhere),
  // outside conditional blocks, which may be switched off.
  bool forward() const { return forward_; }

 private:
  // A name to refer to: defined before, after, or nowhere.
  std::string name() {
    std::string n;
    switch (rnd_.below(40)) {
      case 0: n = rnd_.pick(kBlocks); break;
      case 1: n = rnd_.pick(kLocals); break;
      case 2: return rnd_.pick(kAts);
      case 3:
      case 4:
      case 5: return "@";
      default: n = rnd_.chance(200) ? "nowhere" : rnd_.pick(kGlobals); break;
    }
    if (defined_.count(n) == 0 && open_ifs_ == 0) forward_ = true;
    return n;
  }
  std::string number() {
    return rnd_.chance(3) ? cat("$", std::to_string(rnd_.below(90)))
                          : std::to_string(rnd_.below(rnd_.chance(10) ? 70000 : 300));
  }
  std::string term() { return rnd_.chance(3) ? number() : name(); }
  std::string expr() {
    std::string e = term();
    for (int n = rnd_.below(3); n > 0; --n) {
      static const char* const kOps[] = {"+", "-", "*", "&", "|", "<<", "/"};
      e += rnd_.pick(kOps);
      if (rnd_.chance(4)) {
        e += '(';
        e += term();
        e += "+1)";
      } else {
        e += term();
      }
    }
    return e;
  }
  // A definition not made yet in its scope, or "" for none.
  std::string fresh(std::string n) {
    if (defined_.count(n) != 0) return "";
    defined_.insert(n);
    if (n[0] != '_' && n[0] != '.') {  // an ordinary name opens a local scope
      for (const char* l : kLocals) defined_.erase(l);
    }
    return n;
  }
  std::string label() {
    std::string n;
    switch (rnd_.below(3)) {
      case 0: n = fresh(rnd_.pick(kGlobals)); break;
      case 1: n = fresh(rnd_.pick(kBlocks)); break;
      default: n = fresh(rnd_.pick(kLocals)); break;
    }
    if (n.empty()) return "";
    const bool global = n[0] == 'g';
    n += global ? ":: " : ": ";
    return n;
  }

  // Each part of a line is drawn in the order it stands (operands of one
  // call would be drawn in an order that the compiler chooses).
  void line() {
    std::string s;
    const auto statement = [&](const char* name) {
      s = label();
      s += name;
    };
    switch (rnd_.below(18)) {
      case 0: s = label(); break;
      case 1:
        s = cat(rnd_.pick(kAts), " = ");
        s += rnd_.chance(2) ? number() : std::string("@+2");
        break;
      case 2: {
        const std::string n = fresh(rnd_.pick(kGlobals));
        if (!n.empty()) s = cat(n, " == ", expr());
        break;
      }
      case 3:
        s = " label_block";
        for (const char* b : kBlocks) defined_.erase(b);
        for (const char* l : kLocals) defined_.erase(l);
        break;
      case 4:
        statement(" dc.w ");
        s += expr();
        s += ", ";
        s += expr();
        break;
      case 5:
        statement(" dc.b ");
        s += rnd_.chance(3) ? std::string("'ab'") : term();
        break;
      case 6:
        statement(" dc.l ");
        s += expr();
        break;
      case 7:
        statement(" br ");
        s += expr();
        break;
      case 8:
        statement(" bne ");
        s += term();
        break;
      case 9:
        statement(" add ");
        s += term();
        s += ",";
        s += expr();
        s += ",";
        s += term();
        break;
      case 10:
        statement(" nand ");
        s += expr();
        s += ",";
        s += term();
        s += ",";
        s += term();
        break;
      case 11:
        s = cat(" even ", std::to_string(1 + rnd_.below(4)));
        if (rnd_.chance(2)) s += cat(", ", std::to_string(rnd_.below(200)));
        break;
      case 12:
        s = cat(" if ", rnd_.chance(2) ? number() : std::string("@&1"));
        ++open_ifs_;
        break;
      case 13:
        if (open_ifs_ > 0) {
          s = rnd_.chance(2) ? " else" : " endif";
          if (s == " endif") --open_ifs_;
        }
        break;
      case 14: s = rnd_.chance(2) ? " nolist" : " list"; break;
      case 15: {  // a block or local name assigned, often a forward value
        const std::string n = fresh(rnd_.chance(2) ? rnd_.pick(kBlocks) : rnd_.pick(kLocals));
        if (!n.empty()) s = cat(n, " = ", expr());
        break;
      }
      default:
        statement(" dc.w ");
        s += term();
        break;
    }
    if (rnd_.chance(25))
      s += cat(" ; ", std::string(static_cast<std::size_t>(rnd_.below(170)), 'c'));
    out_ += s;
    out_ += rnd_.chance(10) ? "\r\n" : "\n";
  }

  Rng rnd_;
  std::string out_;
  int open_ifs_ = 0;
  bool forward_ = false;
  std::set<std::string> defined_;
};

// What a run leaves: its console, its result, its files and its symbols.
struct Outcome {
  std::string console;
  Result result{0, 0, 0};
  std::map<std::string, std::string> files;
  std::string symbols;  // the table the run leaves, which the tools read
};

// The parts of a result that a run shows.
auto shown(const Result& r) {
  return std::make_tuple(r.site, r.message, r.line, r.words, r.pass2, r.fill_skipped, r.token,
                         r.token_span.line, r.token_span.begin, r.token_span.end);
}

// One run of the source, read `piece` bytes at a time (0: all at once).
Outcome run(const std::string& source, bool ahead, std::size_t piece) {
  test::MemIo io;
  io.fs.files["t.mac"] = source;
  io.fs.read_piece = piece;
  io.fs.files["mem.org"] = "mem ?0000 ?0115\n?0100\n";
  auto assembler = std::make_unique<Assembler>(io.con, io.fs);
  Job job;
  job.files = {"t.mac", "t.lst", "t.bin"};
  job.ahead = ahead;
  const Result r = assembler->run(job);
  return {io.con.out, r, io.fs.files, fuzzcheck::table_of(assembler->symbols())};
}

TEST(AheadRandom, ProgramsOfEveryScopeGiveWhatBothPassesGive) {
  int ahead = 0, through = 0;
  int forward = 0, forward_once = 0;  // programs that end normally, with forward references
  // Programs that end normally, use no @ name but @ and @@, and are read
  // twice all the same; the first of them.
  int twice = 0;
  uint64_t first_twice = 0;
  for (uint64_t seed = 1; seed <= 10000; ++seed) {
    Program program(seed);
    const std::string source = program.make();
    // One in four read a few bytes at a time, so that the reader's buffer
    // ends within the operands that pass 1 keeps.
    const std::size_t piece = seed % 4 == 0 ? 1 + seed / 4 % 7 : 0;
    const Outcome a = run(source, true, piece);
    const Outcome b = run(source, false, piece);
    SCOPED_TRACE(cat("seed ", std::to_string(seed), ", read in pieces of ", std::to_string(piece),
                     ":\n", source));
    EXPECT_FALSE(b.result.ahead);
    EXPECT_EQ(a.console, b.console);
    EXPECT_EQ(shown(a.result), shown(b.result));
    EXPECT_EQ(a.files, b.files);
    EXPECT_EQ(a.symbols, b.symbols);
    if (testing::Test::HasFailure()) return;
    if (a.result.ahead) ++ahead;
    if (a.result.site == 0) ++through;
    if (a.result.site == 0 && program.forward()) {
      ++forward;
      forward_once += a.result.ahead;
    }
    const bool at_names =
        source.find("@a") != std::string::npos || source.find("@b") != std::string::npos;
    if (a.result.site == 0 && !at_names && !a.result.ahead && twice++ == 0) first_twice = seed;
  }
  // The programs go both ways: some end normally without a second reading,
  // and many more with one.
  EXPECT_GT(ahead, 150);
  EXPECT_GT(through, 800);
  // Forward references are deferred: at least one in ten of the programs
  // that have them and end normally is read once.
  EXPECT_GT(forward, 300);
  EXPECT_GE(forward_once * 10, forward) << forward_once << " of " << forward << " read once";
  // Nothing else that these programs hold can make pass 2 come out
  // otherwise than what pass 1 wrote and deferred.
  EXPECT_EQ(twice, 0) << "read twice, the first: seed " << first_twice << "\n"
                      << Program(first_twice).make();
}

}  // namespace
}  // namespace orvik
