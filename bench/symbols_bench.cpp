// Symbol lookups: find_lab in a full table (5001 entries, 40000 bytes of names)
// against a table of 10 entries, with the same mix of lookups in both: hits of
// a local, a block symbol, an ordinary and a dot label of the current block, a
// global of another block and an at-name, and misses of an unknown name, an
// unknown local and a label of another block. The plain searches run beside
// them for comparison, and a pass-2 sweep over long runs of one name.
//
// At the end the program prints the ratio of the full table's lookup time to
// the small table's (medians of the repetitions); it must stay at most 3.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "io.hpp"
#include "memio.hpp"
#include "messages.hpp"
#include "symbols.hpp"

namespace {

using orvik::Symbols;

struct Table {
  orvik::MemConsole con;
  orvik::MemFileSystem fs;
  orvik::Context ctx{con, fs};
  std::unique_ptr<Symbols> sym = std::make_unique<Symbols>(ctx);
  std::vector<std::string> lookups;
  std::vector<int> expected;  // what each lookup finds
  int block = 2, lokal = 2;   // the scope of the lookups

  Table() { sym->setup_pass1(); }

  // The scope is set, and every lookup must find what it should.
  void check() {
    sym->lab_block = block;
    sym->lab_lokal = lokal;
    for (std::size_t i = 0; i < lookups.size(); ++i) {
      const int got = sym->find_lab(lookups[i]);
      if (got != expected[i] || sym->find_lab_scan(lookups[i]) != got || !sym->indexed()) {
        std::fprintf(stderr, "lookup of %s: %d, expected %d\n", lookups[i].c_str(), got,
                     expected[i]);
        std::exit(1);
      }
    }
  }
};

std::string label(int block, int j) {
  char s[32];
  std::snprintf(s, sizeof s, "label%04d_%dx", block, j);
  return s;
}
std::string dot(int block) {
  char s[16];
  std::snprintf(s, sizeof s, ".d%04d", block);
  return s;
}
std::string global(int block) {
  char s[16];
  std::snprintf(s, sizeof s, "g%04d", block);
  return s;
}

// @cnt, then label blocks of 12 entries each until the table is nearly full:
// the separator, "next", four ordinary labels each followed by "_loop", a dot
// label and a global. Globals pad it to entry 5000, the last name ending
// exactly 40000 bytes behind the start of the names.
std::unique_ptr<Table> full_table() {
  auto t = std::make_unique<Table>();
  Symbols& s = *t->sym;
  s.ins_lab("@cnt", 0, 4);
  const int middle = 200;
  int blocks = 0;
  for (; s.lab_last + 12 <= Symbols::kMaxIndex - 6; ++blocks) {
    s.label_block();
    if (blocks == middle) t->block = s.lab_block;
    s.ins_lab("next", blocks, 2);
    for (int j = 0; j < 4; ++j) {
      s.ins_lab(label(blocks, j), blocks, 2);
      if (blocks == middle && j == 2) t->lokal = s.lab_lokal;
      s.ins_lab("_loop", blocks, 1);
      if (j == 1) s.ins_lab(dot(blocks), blocks, 2);
      if (j == 2) s.ins_lab(global(blocks), blocks, 3);
    }
  }
  while (s.lab_last < Symbols::kMaxIndex - 1) s.ins_lab(global(s.lab_last), 0, 3);
  const int rest = Symbols::kBufMark - s.lab_pa[s.lab_last + 1] - 1;
  if (rest < 1) std::abort();
  std::string last(static_cast<std::size_t>(rest), 'z');
  last[0] = 'p';
  s.ins_lab(last, 0, 3);
  if (s.lab_last != Symbols::kMaxIndex || s.lab_pa[s.lab_last + 1] != Symbols::kBufMark)
    std::abort();

  // Block b begins with its separator at entry 3 + 12 b; "next" follows it.
  const int base = t->block;
  t->lookups = {"_loop", "next",   label(middle, 0), dot(middle), global(3),
                "@cnt",  "nosuch", "_nosuch",        label(5, 1)};
  t->expected = {base + 7, base, base + 1, base + 5, 3 + 3 * 12 + 9, 2, -1, -1, -1};
  t->check();
  return t;
}

// The same kinds of names in 10 entries: @, @@, @cnt, a global and a label of
// block 0, the separator, and in block 1 "next", a label, "_loop" and a dot
// label.
std::unique_ptr<Table> small_table() {
  auto t = std::make_unique<Table>();
  Symbols& s = *t->sym;
  s.ins_lab("@cnt", 0, 4);
  s.ins_lab(global(3), 0, 3);
  s.ins_lab(label(5, 1), 0, 2);
  s.label_block();
  t->block = s.lab_block;
  s.ins_lab("next", 0, 2);
  s.ins_lab(label(200, 0), 0, 2);
  t->lokal = s.lab_lokal;
  s.ins_lab("_loop", 0, 1);
  s.ins_lab(dot(200), 0, 2);
  if (s.lab_last != 9) std::abort();
  t->lookups = {"_loop", "next",   label(200, 0), dot(200),   global(3),
                "@cnt",  "nosuch", "_nosuch",     label(5, 1)};
  t->expected = {8, 6, 7, 9, 3, 2, -1, -1, -1};
  t->check();
  return t;
}

template <bool kScan>
void lookups(benchmark::State& state, Table* t) {
  t->check();
  const Symbols& s = *t->sym;
  for (auto _ : state) {
    for (const std::string& name : t->lookups) {
      const int i = kScan ? s.find_lab_scan(name) : s.find_lab(name);
      benchmark::DoNotOptimize(i);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(t->lookups.size()));
  state.counters["ns_per_lookup"] = benchmark::Counter(
      static_cast<double>(state.iterations() * static_cast<int64_t>(t->lookups.size())),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Both tables in one loop, in alternating slices of 200 rounds each, so
// that both see the same state of the machine; the counters give the time per
// lookup of each and their ratio.
void side_by_side(benchmark::State& state, Table* small, Table* full) {
  using Clock = std::chrono::steady_clock;
  small->check();
  full->check();
  Clock::duration spent[2] = {};
  int64_t count[2] = {};
  for (auto _ : state) {
    for (int which = 0; which < 2; ++which) {
      const Table* t = which == 0 ? small : full;
      const Symbols& s = *t->sym;
      const Clock::time_point start = Clock::now();
      for (int round = 0; round < 200; ++round)
        for (const std::string& name : t->lookups) benchmark::DoNotOptimize(s.find_lab(name));
      spent[which] += Clock::now() - start;
      count[which] += 200 * static_cast<int64_t>(t->lookups.size());
    }
  }
  const double ns[2] = {
      std::chrono::duration<double, std::nano>(spent[0]).count() / static_cast<double>(count[0]),
      std::chrono::duration<double, std::nano>(spent[1]).count() / static_cast<double>(count[1])};
  state.counters["ns_10_entries"] = ns[0];
  state.counters["ns_5001_entries"] = ns[1];
  state.counters["ratio"] = ns[1] / ns[0];
}

// Pass 2 over long runs of one name: "_loop" behind each of 2000 ordinary
// labels, or "x" in each of 2000 label blocks. Every definition looks its
// name up (ins_lab) and overwrites the entry of pass 1; reported per
// definition.
void pass2_sweep(benchmark::State& state, bool blocks) {
  Table t;
  Symbols& s = *t.sym;
  std::vector<std::string> labels;
  for (int i = 0; i < 2000; ++i) labels.push_back(label(i, 0));
  auto source = [&] {
    for (int i = 0; i < 2000; ++i) {
      if (blocks) {
        s.label_block();
        s.ins_lab("x", i, 2);
      } else {
        s.ins_lab(labels[static_cast<std::size_t>(i)], i, 2);
        s.ins_lab("_loop", i, 1);
      }
    }
  };
  source();
  t.ctx.pass2 = t.ctx.writing = 1;
  for (auto _ : state) {
    s.setup_pass2();
    source();
  }
  if (!s.indexed() || s.lab_last != 1 + 2 * 2000) std::abort();
  state.counters["ns_per_definition"] =
      benchmark::Counter(static_cast<double>(state.iterations() * (blocks ? 1 : 2) * 2000),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Collects the median time of each benchmark, and the median ratio of the
// side-by-side run.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median") continue;
      median[r.run_name.function_name] = r.GetAdjustedRealTime();
      if (auto c = r.counters.find("ratio"); c != r.counters.end()) side_ratio = c->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> median;
  double side_ratio = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<Table> full = full_table();
  std::unique_ptr<Table> small = small_table();
  const int reps = 7;
  benchmark::RegisterBenchmark("find_lab/side_by_side", side_by_side, small.get(), full.get())
      ->Repetitions(reps);
  benchmark::RegisterBenchmark("find_lab/10_entries", lookups<false>, small.get())
      ->Repetitions(reps);
  benchmark::RegisterBenchmark("find_lab/5001_entries", lookups<false>, full.get())
      ->Repetitions(reps);
  benchmark::RegisterBenchmark("find_lab_scan/10_entries", lookups<true>, small.get())
      ->Repetitions(reps);
  benchmark::RegisterBenchmark("find_lab_scan/5001_entries", lookups<true>, full.get())
      ->Repetitions(reps);
  benchmark::RegisterBenchmark("pass2_sweep/2000_locals", pass2_sweep, false)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("pass2_sweep/2000_blocks", pass2_sweep, true)
      ->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  const auto& m = collector.median;
  bool ok = true;
  std::printf("\n");
  if (collector.side_ratio > 0) {
    std::printf(
        "find_lab, 5001 entries against 10 entries, side by side (median of %d): %.2f (at most "
        "3)\n",
        reps, collector.side_ratio);
    ok = ok && collector.side_ratio <= 3.0;
  }
  if (m.count("find_lab/10_entries") && m.count("find_lab/5001_entries")) {
    const double ratio = m.at("find_lab/5001_entries") / m.at("find_lab/10_entries");
    std::printf(
        "find_lab, 5001 entries against 10 entries, separate runs (medians of %d): %.2f (at most "
        "3)\n",
        reps, ratio);
    ok = ok && ratio <= 3.0;
  }
  if (m.count("find_lab_scan/5001_entries") && m.count("find_lab/5001_entries"))
    std::printf("plain searches against find_lab, 5001 entries: %.0f times slower\n",
                m.at("find_lab_scan/5001_entries") / m.at("find_lab/5001_entries"));
  return ok ? 0 : 1;
}
