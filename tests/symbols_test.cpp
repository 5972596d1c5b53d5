// The symbol table: the scopes of local, block and global names in both
// passes, the limits of the table, the stops of a definition, and the index,
// which must give the entry that the plain searches give.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support.hpp"
#include "symbols.hpp"

namespace orvik::test {
namespace {

// A symbol table set up for pass 1, with the context it stops through.
struct Table : Core {
  void pass2() {
    ctx.pass2 = ctx.writing = 1;
    sym.setup_pass2();
  }
  // The site the definition stopped with, or 0.
  int ins(std::string_view name, int32_t value, int kind) {
    return stop_site([&] { sym.ins_lab(name, value, kind); });
  }
  int block() {
    return stop_site([&] { sym.label_block(); });
  }
};

// The kind that a label (one or two colons) or an assignment ("=" or "==",
// value resolved or not) hands to ins_lab.
int caller_kind(const std::string& name, bool two, bool unresolved) {
  int kind = two ? 3 : 2;
  if (name[0] == '_') kind = 1;
  return unresolved ? -kind : kind;
}

// Runs a little script against a fresh table and returns what went wrong, or
// the empty string. Tokens:
//   name:  name::        a label with one or two colons, as the scanner makes it
//   name=  name==        an assignment with a resolved value; "=?" and "==?"
//                        with an unresolved one
//   |                    label_block
//   P2                   the set-up of pass 2
//   name?N               find_lab(name) must be N (the scan too)
//   !N                   the definition before must have stopped with site N
std::string run_script(const std::string& script) {
  Table t;
  std::istringstream in(script);
  std::string tok;
  int stopped = 0;
  int value = 100;
  std::ostringstream err;
  while (in >> tok) {
    if (tok[0] == '!') {
      const int site = std::stoi(tok.substr(1));
      if (stopped != site) err << "expected site " << site << ", got " << stopped << "; ";
      return err.str();
    }
    if (stopped != 0)
      return err.str() + "stopped with site " + std::to_string(stopped) + " before " + tok;
    if (tok == "|") {
      stopped = t.block();
    } else if (tok == "P2") {
      t.pass2();
    } else if (std::size_t q = tok.find('?');
               q != std::string::npos && q > 0 && tok[q - 1] != '=') {
      const std::string name = tok.substr(0, q);
      const int want = std::stoi(tok.substr(q + 1));
      const int got = t.sym.find_lab(name);
      const int scan = t.sym.find_lab_scan(name);
      if (got != want || scan != want)
        err << name << ": want " << want << ", index " << got << ", scan " << scan << "; ";
    } else if (std::size_t c = tok.find(':'); c != std::string::npos) {
      const std::string name = tok.substr(0, c);
      stopped = t.ins(name, value++, caller_kind(name, tok.size() - c == 2, false));
    } else if (std::size_t e = tok.find('='); e != std::string::npos) {
      const std::string name = tok.substr(0, e);
      const bool two = tok.compare(e, 2, "==") == 0;
      const bool unresolved = tok.back() == '?';
      stopped = t.ins(name, value++, caller_kind(name, two, unresolved));
    } else {
      return err.str() + "bad token " + tok;
    }
  }
  if (stopped != 0) err << "stopped with site " << stopped;
  return err.str();
}

struct ScopeCase {
  const char* what;
  const char* script;
};

// Entries: 0 is @, 1 is @@, the first definition makes entry 2.
const ScopeCase kScopes[] = {
    {"the same local after two ordinary labels makes two entries",
     "a: _l: b: _l: _l?5 P2 _l?-1 a: _l?3 b: _l?5 _l: _l?5"},
    {"locals before the first ordinary name live in the scope from entry 2",
     "_l: _l?2 a: _l?-1 P2 _l?2"},
    {"a local defined twice in one scope", "a: _l: _l: !75"},
    {"an ordinary name ends the local scope", "a: _l: b: _l?-1 c: _l?-1"},
    {"dot names and at-names between a label and its locals",
     "a: .d: @x= _l: _l?5 .e:: @y= _l?5 _m: _m?8 P2 a: _l?5 _m?8 .d?3 @x?4"},
    {"a local is found only by its own scope, not by block or global search",
     "_l: a: _l?-1 P2 a: _l?-1"},
    {"label_block begins a local scope", "a: _l: | _l?-1 _l: _l?5 P2 a: _l?3 | _l?5"},
    {"block symbols per label block", "x: | x: x?4 | x?-1 P2 x?2 x: x?2 | x?4 x: | x?-1"},
    {"a block symbol twice in one block", "x: y: x: !75"},
    {"two label_blocks in a row", "| | x: x?4 P2 x?-1 | x?-1 | x?4 x: x?4"},
    {"a global, then a block symbol of its name in a later block", "g:: | g: !75"},
    {"a block symbol, then a global of its name in a later block",
     "g: | g:: g?4 P2 g?2 g: | g?4 g:: g?4"},
    {"a block symbol hides the global of its name in its block only",
     "x: | y: | x:: x?6 P2 x?2 x: | x?6 | x?6"},
    {"a global is seen from every block", "g:: | | g?2 P2 g?2 | g?2"},
    {"a block symbol made global in pass 2: the lowest global wins", "g: | g:: P2 g:: g?2 | g?2"},
    {"a global made a block symbol in pass 2", "g:: P2 g: g?2 | g?-1"},
    {"an at-name is redefined in pass 1", "@a= @a== @a?2 @a: @a: @a?2 @?0 @@?1"},
    {"a block symbol is seen in pass 2 before its definition", "| a: b?-1 b: P2 | b?4 a: b?4"},
    {"an unresolved assignment keeps its entry", "a=? a?2 b==? b?3 P2 a?2 b?3 a= b=="},
    {"a label block that pass 1 did not make", "a: P2 a: | b: b?-1 b: b?4 _l: _l?5 | b?-1 _l?-1"},
    {"a name with a dot inside is not found", "a: a.b?-1"},
    {"names are compared in full", "ab: a?-1 abc?-1 ab?2 A?-1"},
};

TEST(SymbolScopes, Table) {
  for (const ScopeCase& c : kScopes)
    EXPECT_EQ(run_script(c.script), "") << c.what << ": " << c.script;
}

TEST(SymbolTable, SetUpHoldsTheTwoCounters) {
  Table t;
  const Symbols& s = t.sym;
  EXPECT_EQ(s.lab_last, 1);
  EXPECT_EQ(s.name(0), "@");
  EXPECT_EQ(s.name(1), "@@");
  EXPECT_EQ(s.lab_guelt[0], 4);
  EXPECT_EQ(s.lab_guelt[1], 4);
  EXPECT_EQ(s.lab_wert[0], 0);
  EXPECT_EQ(s.lab_wert[1], 0);
  EXPECT_EQ(s.lab_guelt[2], 0);
  EXPECT_EQ(s.lab_pa[2], 5);
  EXPECT_EQ(s.lab_block, 2);
  EXPECT_EQ(s.lab_lokal, 2);
}

// get_lab: 1 only for an entry of positive kind; the value is written for
// every entry found.
TEST(SymbolTable, GetLabReportsResolvedEntriesOnly) {
  Table t;
  t.ins("a", 7, -2);
  t.ins("b", 8, 3);
  int32_t v = 99;
  EXPECT_EQ(t.sym.get_lab("a", v), 0);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(t.sym.get_lab("b", v), 1);
  EXPECT_EQ(v, 8);
  v = 99;
  EXPECT_EQ(t.sym.get_lab("c", v), 0);
  EXPECT_EQ(v, 99);
  t.pass2();
  EXPECT_EQ(t.ins("a", 9, 2), 0);
  EXPECT_EQ(t.sym.get_lab("a", v), 1);
  EXPECT_EQ(v, 9);
  EXPECT_EQ(t.sym.lab_guelt[2], 2);
}

// Definitions move the local scope: ordinary names in both passes, found or
// new; dot names, at-names and locals never.
TEST(SymbolTable, OnlyOrdinaryNamesMoveTheLocalScope) {
  Table t;
  t.ins("a", 0, 2);
  EXPECT_EQ(t.sym.lab_lokal, 3);
  t.ins(".d", 0, 2);
  t.ins("@x", 0, 2);
  t.ins("_l", 0, 1);
  EXPECT_EQ(t.sym.lab_lokal, 3);
  t.ins("#h", 0, 3);
  EXPECT_EQ(t.sym.lab_lokal, 7);
  t.pass2();
  t.ins("a", 0, 2);
  EXPECT_EQ(t.sym.lab_lokal, 3);
  t.ins("@x", 5, 3);
  EXPECT_EQ(t.sym.lab_lokal, 3);
  EXPECT_EQ(t.sym.lab_guelt[4], 4);  // at-names are always kind 4
}

struct StopCase {
  const char* name;
  int kind;
  int pass;
  int site;
};

// The checks of ins_lab, in their order: a dot inside the name before
// anything else, then an unresolved at-name, then a double definition.
const StopCase kStops[] = {
    {"a.b", 2, 0, 73}, {"_a.", 1, 0, 73}, {"@a.b", -2, 0, 73}, {".a.b", 2, 1, 73},
    {"@a", -2, 0, 74}, {"@a", -3, 1, 74}, {"@", -2, 0, 74},    {"a", 3, 0, 75},
    {"_l", 1, 0, 75},  {".d", -2, 0, 75}, {"@a", 2, 0, 0},     {"a", 3, 1, 0},
    {".x", 2, 0, 0},   {"#x", 3, 0, 0},
};

TEST(SymbolTable, StopsOfADefinition) {
  for (const StopCase& c : kStops) {
    Table t;
    t.ins("a", 1, 2);
    t.ins("_l", 1, 1);
    t.ins(".d", 1, 2);
    t.ins("@a", 1, 4);
    if (c.pass == 1) t.pass2();
    if (c.pass == 1) t.ins("a", 1, 2);
    EXPECT_EQ(t.ins(c.name, 5, c.kind), c.site)
        << c.name << " kind " << c.kind << " pass " << c.pass + 1;
    EXPECT_EQ(t.con.out.find(" in Zeile 1\n") != std::string::npos, c.site != 0) << c.name;
  }
}

// Distinct names of `len` characters: a letter and then base-26 digits.
std::string numbered(int i, std::size_t len) {
  std::string s(len, 'a');
  for (std::size_t k = len; k-- > 1 && i > 0; i /= 26) s[k] = static_cast<char>('a' + i % 26);
  s[0] = 'n';
  return s;
}

// A table whose next name begins exactly 40000 bytes behind the start.
void fill_to_mark(Table& t) {
  // @ and @@ take 5 bytes; 249 names of 160 bytes and one of 155 take the rest.
  int i = 0;
  for (; i < 249; ++i) ASSERT_EQ(t.ins(numbered(i, 159), 0, 2), 0);
  ASSERT_EQ(t.ins(numbered(i, 154), 0, 2), 0);
  ASSERT_EQ(t.sym.lab_pa[t.sym.lab_last + 1], Symbols::kBufMark);
}

TEST(SymbolLimits, NameBeginningAtTheMarkIsAcceptedTheNextStops76) {
  Table t;
  fill_to_mark(t);
  EXPECT_EQ(t.ins("x", 1, 2), 0);
  EXPECT_EQ(t.sym.find_lab("x"), 252);
  EXPECT_EQ(t.ins("y", 1, 2), 76);
  EXPECT_EQ(t.con.out, "\n\n76 : Labelpuffer voll in Zeile 1\n");
}

// A name of any length may begin at the mark: it is kept whole.
TEST(SymbolLimits, LongNameAtTheMarkIsKeptWhole) {
  Table t;
  fill_to_mark(t);
  const std::string big = numbered(7, 5000);
  EXPECT_EQ(t.ins(big, 1, 3), 0);
  EXPECT_EQ(t.sym.name(252), big);
  EXPECT_EQ(t.sym.find_lab(big), 252);
  EXPECT_EQ(t.sym.find_lab(big.substr(0, 4999)), -1);
  EXPECT_EQ(t.ins("_l", 1, 1), 76);
}

// The entry with index 5000 is the last; 76 is tested before 77.
TEST(SymbolLimits, EntryLimit) {
  struct Case {
    const char* what;
    int fill;        // entries made after @ and @@ (names of 4 characters)
    bool separator;  // the next is a label_block, else a definition
    int site;
  };
  const Case cases[] = {
      {"entry 5000 by a definition", 4998, false, 0},
      {"entry 5000 by a label_block", 4998, true, 0},
      {"entry 5001 by a definition", 4999, false, 77},
      {"entry 5001 by a label_block", 4999, true, 53},
  };
  for (const Case& c : cases) {
    Table t;
    for (int i = 0; i < c.fill; ++i) ASSERT_EQ(t.ins(numbered(i, 4), 0, 2), 0);
    const int site = c.separator ? t.block() : t.ins("zz", 0, 2);
    EXPECT_EQ(site, c.site) << c.what;
    if (c.site == 0) {
      EXPECT_EQ(t.sym.lab_last, 5000) << c.what;
      EXPECT_EQ(c.separator ? t.block() : t.ins("zy", 0, 2), c.separator ? 53 : 77) << c.what;
    }
  }
  // Both limits passed at once: the buffer is tested first.
  Table t;
  for (int i = 0; i < 4998; ++i) ASSERT_EQ(t.ins(numbered(i, 4), 0, 2), 0);
  ASSERT_EQ(t.ins(numbered(1, 20000), 0, 2), 0);  // entry 5000 begins below the mark
  ASSERT_GT(t.sym.lab_pa[5001], Symbols::kBufMark);
  EXPECT_EQ(t.ins("zz", 0, 2), 76);
}

// In a full table every name finds its entry and no other name finds one.
TEST(SymbolIndex, FullTableFindsEveryNameAndNoOther) {
  Table t;
  for (int i = 0; i < 4999; ++i) ASSERT_EQ(t.ins(numbered(i, 4), 0, 3), 0);
  ASSERT_TRUE(t.sym.indexed());
  for (int i = 0; i < 4999; ++i) ASSERT_EQ(t.sym.find_lab(numbered(i, 4)), i + 2) << i;
  for (int i = 0; i < 100000; ++i) {
    const std::string miss = numbered(i, i % 2 == 0 ? 3 : 5);
    ASSERT_EQ(t.sym.find_lab(miss), -1) << miss;
  }
}

// Names that the index's slots could take for one another: short names whose
// bytes as the slot keys them are the same ("ab" and "abb", "abcd" and
// "abcdabcd"), the empty name, and long names alike but for one byte or in
// their length. Each finds its own entry once it is defined, and none before.
TEST(SymbolIndex, NamesAlikeInTheirKeysStayApart) {
  std::vector<std::string> names = {"ab",      "abb",       "a",         "aa",
                                    "aaa",     "abcd",      "abcdabcd",  "abcdab",
                                    "bcdabcd", "x23456789", "x23456788", "y2345678901234567"};
  for (std::size_t i = 0; i < 40; ++i) {
    std::string more = "q";
    more.append(i, 'z');
    names.push_back(more);
  }
  Table t;
  for (std::size_t k = 0; k < names.size(); ++k) {
    for (std::size_t j = k; j < names.size(); ++j)
      ASSERT_EQ(t.sym.find_lab(names[j]), -1) << names[j] << " before " << names[k];
    ASSERT_EQ(t.ins(names[k], static_cast<int32_t>(k), 3), 0) << names[k];
    int32_t value = -1;
    ASSERT_EQ(t.sym.get_lab(names[k], value), 1) << names[k];
    EXPECT_EQ(value, static_cast<int32_t>(k)) << names[k];
  }
  ASSERT_TRUE(t.sym.indexed());
  EXPECT_EQ(t.sym.find_lab(""), -1);
  for (std::size_t k = 0; k < names.size(); ++k) {
    EXPECT_EQ(t.sym.find_lab(names[k]), static_cast<int>(k) + 2) << names[k];
    int32_t value = -1;
    EXPECT_EQ(t.sym.get_lab(names[k], value), 1) << names[k];
    EXPECT_EQ(value, static_cast<int32_t>(k)) << names[k];
  }
}

// A label_block in pass 2 makes no entry, so it has no limit.
TEST(SymbolLimits, LabelBlockInPassTwoMakesNoEntry) {
  Table t;
  for (int i = 0; i < 4999; ++i) ASSERT_EQ(t.ins(numbered(i, 4), 0, 2), 0);
  t.pass2();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t.block(), 0);
  EXPECT_EQ(t.sym.lab_last, 5000);
  EXPECT_EQ(t.sym.lab_block, 5004);  // behind the end marker, one more each time
  EXPECT_EQ(t.sym.lab_lokal, 5004);
}

// A definition with a kind that no definer of the assembler gives switches
// the index off; lookups still give what the plain searches give.
TEST(SymbolIndex, UnusualKindsFallBackToThePlainSearches) {
  struct Case {
    const char* name;
    int kind;
  };
  const Case cases[] = {{"b", 1}, {"b", 4}, {"b", 0}, {"b", 5}, {"_b", 2}, {"", 2}, {".b", -4}};
  for (const Case& c : cases) {
    Table t;
    t.ins("a", 0, 2);
    t.ins("_l", 0, 1);
    ASSERT_TRUE(t.sym.indexed());
    ASSERT_EQ(t.ins(c.name, 0, c.kind), 0);
    EXPECT_FALSE(t.sym.indexed()) << c.name << " " << c.kind;
    t.ins("_m", 0, 1);
    t.block();
    t.ins("x", 0, 2);
    for (const char* n : {"a", "_l", "b", "_b", "", ".b", "_m", "x"})
      EXPECT_EQ(t.sym.find_lab(n), t.sym.find_lab_scan(n)) << c.name << " " << c.kind << " " << n;
    t.pass2();
    int end = 2;
    while (end <= t.sym.lab_last && t.sym.lab_guelt[end] != 0) ++end;
    t.block();
    EXPECT_EQ(t.sym.lab_block, end + 1) << c.name << " " << c.kind;
  }
}

// Long runs of one name: the same local after 2000 ordinary labels, the same
// block symbol in 2000 label blocks; pass 2 sweeps through them twice.
TEST(SymbolIndex, LongRunsOfOneName) {
  Table locals;
  Table blocks;
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(locals.ins(numbered(i, 4), i, 2), 0);
    ASSERT_EQ(locals.ins("_loop", i, 1), 0);
    ASSERT_EQ(blocks.block(), 0);
    ASSERT_EQ(blocks.ins("x", i, 2), 0);
  }
  for (Table* t : {&locals, &blocks}) {
    ASSERT_TRUE(t->sym.indexed());
    t->pass2();
  }
  for (int sweep = 0; sweep < 2; ++sweep) {
    for (int i = 0; i < 2000; ++i) {
      const int own = 3 + 2 * i;  // the entry made behind label i, or in block i
      ASSERT_EQ(locals.sym.find_lab("_loop"), i == 0 ? -1 : own - 2) << i;
      locals.ins(numbered(i, 4), i, 2);
      ASSERT_EQ(locals.sym.find_lab("_loop"), own) << i;
      ASSERT_EQ(locals.sym.find_lab_scan("_loop"), own) << i;
      locals.ins("_loop", i, 1);
      ASSERT_EQ(blocks.sym.find_lab("x"), i == 0 ? -1 : own - 2) << i;
      blocks.block();
      ASSERT_EQ(blocks.sym.find_lab("x"), own) << i;
      ASSERT_EQ(blocks.sym.find_lab_scan("x"), own) << i;
      blocks.ins("x", i, 2);
    }
    locals.sym.setup_pass2();
    blocks.sym.setup_pass2();
  }
  EXPECT_EQ(locals.sym.lab_last, 4001);
  EXPECT_EQ(blocks.sym.lab_last, 4001);
}

// ---------------------------------------------------------------------------
// The randomized comparison of find_lab with the plain searches.

struct Stmt {
  enum Type { Label, Assign, Block } type;
  std::string name;
  bool two = false;         // two colons, or "=="
  bool unresolved = false;  // an assignment whose value is unresolved
};

struct Stats {
  int tables = 0, pass2_tables = 0, lookups = 0, class_changes = 0;
  int block_past_end = 0, lokal_past_end = 0, most_entries = 0;
  int sites[100] = {};
};

class RandomTables {
 public:
  RandomTables(uint32_t seed, bool big, bool odd_kinds, bool long_names = false)
      : rng_(seed), big_(big), odd_(odd_kinds), long_names_(long_names) {}

  // Builds tables until `tables` have been made; returns the first mismatch.
  std::string run(int tables, Stats& st) {
    for (int n = 0; n < tables; ++n) {
      std::string e = one_table(st);
      if (!e.empty()) return e;
    }
    return "";
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  bool chance(int percent) { return pick(100) < percent; }

  std::string random_name() {
    static const char* const kFirst[] = {"_", ".", "@", "", "", "#"};
    std::string s = kFirst[pick(6)];
    if (s == "@" && chance(15)) return chance(50) ? "@" : "@@";  // the counters
    if (big_ && chance(30)) {                                    // many distinct names, some long
      s += 'n' + std::to_string(counter_++);
      if (chance(long_names_ ? 25 : 2)) s += std::string(static_cast<std::size_t>(pick(300)), 'q');
      return s;
    }
    const int len = 1 + pick(2);
    for (int i = 0; i < len; ++i) s += "abc"[pick(3)];
    if (chance(2)) s += ".b";  // a dot inside: never defined
    return s;
  }

  Stmt random_stmt() {
    Stmt s;
    const int r = pick(100);
    s.type = r < 6 ? Stmt::Block : r < 70 ? Stmt::Label : Stmt::Assign;
    s.name = random_name();
    s.two = chance(35);
    s.unresolved = s.type == Stmt::Assign && chance(25);
    return s;
  }

  int kind_of(const Stmt& s) {
    if (odd_ && chance(1)) return pick(11) - 5;  // not what the assembler passes
    return caller_kind(s.name, s.two, s.unresolved);
  }

  std::string check(const std::string& name, Stats& st) {
    ++st.lookups;
    const Symbols& s = t_->sym;
    st.most_entries = std::max(st.most_entries, s.lab_last);
    if (s.lab_block > s.lab_last + 1) ++st.block_past_end;
    if (s.lab_lokal > s.lab_last + 1) ++st.lokal_past_end;
    const int got = s.find_lab(name);
    const int want = s.find_lab_scan(name);
    if (got == want) return "";
    std::ostringstream o;
    o << "find_lab(\"" << name << "\") = " << got << ", scan " << want << " (pass "
      << t_->ctx.pass2 + 1 << ", last " << s.lab_last << ", block " << s.lab_block << ", lokal "
      << s.lab_lokal << ", step " << step_ << ")";
    return o.str();
  }

  std::string lookups(Stats& st) {
    for (int i = 0; i < (big_ ? 1 : 3); ++i) {
      const std::string& n =
          pool_.empty() || chance(20) ? random_name() : pool_[pick(static_cast<int>(pool_.size()))];
      if (std::string e = check(n, st); !e.empty()) return e;
    }
    return "";
  }

  // Carries out one statement; false when it stopped the run.
  bool apply(const Stmt& s, std::string& err, Stats& st) {
    ++step_;
    Symbols& sym = t_->sym;
    int site = 0;
    if (s.type == Stmt::Block) {
      int want = -1;
      if (t_->ctx.pass2) {  // the separator the plain scan finds
        int i = std::max(sym.lab_lokal, sym.lab_block);
        while (i <= sym.lab_last && sym.lab_guelt[i] != 0) ++i;
        want = i + 1;
      }
      site = t_->block();
      if (site == 0 && want >= 0 && sym.lab_block != want) {
        err = "label_block in pass 2: lab_block " + std::to_string(sym.lab_block) + ", scan " +
              std::to_string(want);
        return false;
      }
    } else {
      err = check(s.name, st);
      if (!err.empty()) return false;
      const int kind = kind_of(s);
      const int found = sym.find_lab_scan(s.name);
      if (found >= 0 && t_->ctx.pass2 && s.name[0] != '@' &&
          magnitude2(sym.lab_guelt[found]) != magnitude2(kind))
        ++st.class_changes;
      site = t_->ins(s.name, step_, kind);
      pool_.push_back(s.name);
    }
    if (site != 0) {
      ++st.sites[site];
      return false;
    }
    err = lookups(st);
    return err.empty();
  }
  static int magnitude2(int k) { return k < 0 ? -k : k; }

  // Whether the statement would stop the run: a dot inside the name, an
  // unresolved at-name, a double definition in pass 1. Most tables steer
  // clear of them, so that they grow and reach pass 2.
  bool would_stop(const Stmt& s) {
    if (s.type == Stmt::Block) return false;
    if (s.name.find('.', 1) != std::string::npos) return true;
    if (s.name[0] == '@') return s.unresolved;
    return t_->ctx.pass2 == 0 && t_->sym.find_lab_scan(s.name) >= 0;
  }
  bool steer_clear(const Stmt& s) { return would_stop(s) && !(stops_ && chance(20)); }

  std::string one_table(Stats& st) {
    t_ = std::make_unique<Table>();
    pool_.clear();
    stops_ = chance(25);
    ++st.tables;
    std::string err;
    const int length = big_ ? 4000 + pick(4000) : 1 + pick(400);
    std::vector<Stmt> prog;
    for (int i = 0; i < length; ++i) {
      Stmt s = random_stmt();
      if (steer_clear(s)) continue;
      prog.push_back(s);
      if (!apply(s, err, st)) return err;
    }
    if (!odd_ && !t_->sym.indexed()) return "index switched off";
    // Pass 2: the same statements, with a few that differ (skipped, added,
    // other colons, other resolution), and some more at the end.
    ++st.pass2_tables;
    t_->pass2();
    for (int round = 0; round < 1 + (chance(10) ? 1 : 0); ++round) {
      if (round > 0) t_->sym.setup_pass2();
      for (Stmt s : prog) {
        if (chance(8)) {
          switch (pick(4)) {
            case 0: continue;
            case 1:
              if (Stmt x = random_stmt(); !steer_clear(x) && !apply(x, err, st)) return err;
              break;
            case 2: s.two = !s.two; break;
            default: s.unresolved = !s.unresolved && s.type == Stmt::Assign; break;
          }
        }
        if (!steer_clear(s) && !apply(s, err, st)) return err;
      }
      const int extra = pick(20);
      for (int i = 0; i < extra; ++i)
        if (Stmt x = random_stmt(); !steer_clear(x) && !apply(x, err, st)) return err;
    }
    if (!odd_ && !t_->sym.indexed()) return "index switched off in pass 2";
    return "";
  }

  std::mt19937 rng_;
  bool big_, odd_, long_names_;
  bool stops_ = false;  // this table may run into stops
  int counter_ = 0;
  int step_ = 0;
  std::unique_ptr<Table> t_;
  std::vector<std::string> pool_;
};

TEST(SymbolIndex, RandomTablesAgreeWithThePlainSearches) {
  Stats st;
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    RandomTables f(seed, false, seed % 10 == 0);
    const std::string e = f.run(4, st);
    ASSERT_EQ(e, "") << "seed " << seed;
  }
  // The runs reached the cases that matter.
  EXPECT_GT(st.pass2_tables, 400);
  EXPECT_GT(st.class_changes, 100);
  EXPECT_GT(st.block_past_end, 100);
  EXPECT_GT(st.lokal_past_end, 100);
  EXPECT_GT(st.sites[75], 20);
  EXPECT_GT(st.sites[73], 10);
  EXPECT_GT(st.sites[74], 10);
}

TEST(SymbolIndex, RandomFullTablesAgreeWithThePlainSearches) {
  Stats st;
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    RandomTables f(1000 + seed, true, false, seed % 2 == 0);
    const std::string e = f.run(2, st);
    ASSERT_EQ(e, "") << "seed " << 1000 + seed;
  }
  EXPECT_EQ(st.most_entries, Symbols::kMaxIndex);
  EXPECT_GT(st.sites[76], 0);
  EXPECT_GT(st.sites[77] + st.sites[53], 0);
}

}  // namespace
}  // namespace orvik::test
