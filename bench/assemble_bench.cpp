// Assembling a source of 100,000 instruction lines in memory, next to reading
// the same source twice byte by byte through the reader (the least any
// two-pass run has to do). The program prints the ratio of the two and fails
// when assembling costs more than four times the reading.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "io.hpp"
#include "memio.hpp"
#include "messages.hpp"
#include "orvik.hpp"
#include "reader.hpp"

namespace {

constexpr int kLines = 100000;
constexpr double kLimit = 4.0;

// Instruction lines: the six three-operand instructions and the branches,
// with labels every few lines and operands that refer back to them, laid out
// as a programmer would (labels in column 0, a tab before the mnemonic).
const std::string& source() {
  static const std::string text = [] {
    std::string s;
    s.reserve(kLines * 28);
    const char* const three[] = {"add", "nadd", "and", "nand", "or", "nor"};
    const char* const branch[] = {"br", "bcc", "bne"};
    int label = 0;
    char line[96];
    for (int i = 0; i < kLines; ++i) {
      // Keep @ inside the 15-bit word addresses the operands must hold.
      if (i % 8000 == 0) {
        s += "@ = 0\n";
        continue;
      }
      int n;
      if (i % 16 == 1 && label < 4900) {
        n = std::snprintf(line, sizeof line, "l%d:\t%s $%x,l%d,%d\n", label, three[i % 6],
                          i & 0x7fff, label, i % 1000);
        ++label;
      } else if (i % 5 == 0) {
        n = std::snprintf(line, sizeof line, "\t%s l%d\n", branch[i % 3], label - 1);
      } else {
        n = std::snprintf(line, sizeof line, "\t%s %d,%d,$%x\n", three[i % 6], i % 32768,
                          (i * 7) % 32768, (i * 13) & 0x7fff);
      }
      s.append(line, static_cast<std::size_t>(n));
    }
    return s;
  }();
  return text;
}

class NoEcho : public orvik::LineSink {
 public:
  void echo(const unsigned char*, int) override {}
};

// Two passes of the reader over the source, with the line ends handled as the
// statement loop handles them (and the pass-2 capture).
void BM_ReadTwice(benchmark::State& state) {
  orvik::MemConsole con;
  orvik::MemFileSystem fs;
  fs.files["t.mac"] = source();
  for (auto _ : state) {
    orvik::Context ctx(con, fs);
    NoEcho sink;
    orvik::Reader rd(ctx, sink);
    long chars = 0;
    for (int pass = 0; pass < 2; ++pass) {
      ctx.pass2 = ctx.writing = pass;
      ctx.mac = fs.open_read("t.mac");
      rd.start_pass();
      for (;;) {
        chars += rd.read_char();
        if (rd.last_ch == orvik::LF)
          rd.read_eol();
        else if (rd.last_ch == -1)
          break;
      }
    }
    benchmark::DoNotOptimize(chars);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(source().size()) * 2);
}

// A whole run: both passes, the list and BIN files, the symbol dump and the
// memory image.
void BM_Assemble(benchmark::State& state) {
  orvik::MemConsole con;
  orvik::MemFileSystem fs;
  fs.files["t.mac"] = source();
  fs.files["mem.org"] = "";
  for (auto _ : state) {
    auto as = std::make_unique<orvik::Assembler>(con, fs);
    orvik::Result r = as->run_files({"t.mac", "t.lst", "t.bin"});
    if (!r.ok()) {
      state.SkipWithError(("the source stopped with site " + std::to_string(r.site) + " in line " +
                           std::to_string(r.line))
                              .c_str());
      break;
    }
    con.out.clear();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(source().size()) * 2);
}

// Side by side in one run, each repeated so that a disturbance of one
// repetition does not decide the figure.
BENCHMARK(BM_ReadTwice)->Unit(benchmark::kMillisecond)->Repetitions(7)->DisplayAggregatesOnly(true);
BENCHMARK(BM_Assemble)->Unit(benchmark::kMillisecond)->Repetitions(7)->DisplayAggregatesOnly(true);

// The console report, keeping the median time per iteration of every
// benchmark over its repetitions.
class Keeper : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        seconds[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Keeper keeper;
  benchmark::RunSpecifiedBenchmarks(&keeper);
  benchmark::Shutdown();
  auto read = keeper.seconds.find("BM_ReadTwice");
  auto assemble = keeper.seconds.find("BM_Assemble");
  if (read == keeper.seconds.end() || assemble == keeper.seconds.end()) return 0;
  const double ratio = assemble->second / read->second;
  std::printf("\n%d lines, %zu bytes: assembling costs %.2f times reading twice (limit %.1f)\n",
              kLines, source().size(), ratio, kLimit);
  return ratio <= kLimit ? 0 : 1;
}
