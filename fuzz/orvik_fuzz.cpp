// libFuzzer target: every input is a whole dialogue in memory (see
// dialogue_check.hpp for the layout); any broken rule aborts with its reason.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dialogue_check.hpp"
#include "tool_check.hpp"

namespace {

unsigned long runs = 0;
unsigned long too_big = 0;

void report() {
  std::fprintf(stderr, "orvik_fuzz: %lu runs, %lu too big to check\n", runs, too_big);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit(report);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  orvik::fuzzcheck::Outcome o = orvik::fuzzcheck::check(input);
  if (o.failure.empty() && !o.too_big) o.failure = orvik::fuzzcheck::check_tool(input);
  ++runs;
  if (o.too_big) ++too_big;
  if (!o.failure.empty()) {
    std::fprintf(stderr, "orvik_fuzz: %s\n", o.failure.c_str());
    std::abort();
  }
  return 0;
}
