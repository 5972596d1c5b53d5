// The evaluator alone, on operands of the speed benchmark's `expressions`
// source (about 20 binary and 2 prefix operators in 8 levels of parentheses,
// over numbers in every notation, character constants and the four symbols
// of that source), as the scanner hands them over: folded to lower case,
// without blanks.
//
//   BM_Evaluate/distinct  4,096 different operands, each evaluated once per
//                         round, as an assembly meets them: the branch
//                         predictor cannot learn them.
//   BM_Evaluate/repeated  16 of them, evaluated in turn again and again: the
//                         predictor learns their branches, and what is left
//                         is the work itself.
//
// The difference between the two is the time of the mispredicted branches.
// Both report the time per operand.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "expr.hpp"
#include "generate.hpp"
#include "memio.hpp"
#include "messages.hpp"
#include "symbols.hpp"

namespace {

std::vector<std::string> operands(int count) {
  workload::Random rnd(0x0badc0de);
  workload::Expressions ex(rnd);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    std::string s = ex.make(8, false);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.push_back(std::move(s));
  }
  return out;
}

struct Evaluator {
  orvik::MemConsole con;
  orvik::MemFileSystem fs;
  orvik::Context ctx{con, fs};
  orvik::Symbols sym{ctx};
  orvik::Expr ex{ctx, sym};

  Evaluator() {
    sym.setup_pass1();
    sym.ins_lab("width", 16, orvik::kGlobal);
    sym.ins_lab("mask", 0x7fff, orvik::kGlobal);
    sym.ins_lab("base", 0x100, orvik::kBlock);
    sym.ins_lab("count", 7, orvik::kBlock);
  }
};

void BM_Evaluate(benchmark::State& state) {
  const std::vector<std::string> texts = operands(state.range(0));
  Evaluator e;
  for (const std::string& t : texts) {
    int32_t v;
    if (e.ex.get_w(t.c_str(), v) == 0) {
      std::fprintf(stderr, "not evaluated: %s\n", t.c_str());
      std::exit(1);
    }
  }
  for (auto _ : state) {
    int32_t sum = 0;
    for (const std::string& t : texts) {
      int32_t v;
      e.ex.get_w(t.c_str(), v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["per_operand"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Evaluate)->Name("BM_Evaluate/distinct")->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Evaluate)->Name("BM_Evaluate/repeated")->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
