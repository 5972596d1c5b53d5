// Runs every input of the given corpus directories through the fuzz checks and
// tells where the runs ended: how many inputs, how many too big to check, any
// broken rule, the sites reached with their counts, and the sites of the table
// of sites that the dialogue can reach and no input did. With -v it prints one
// line per input: site (-2 when too big), size, name. `make fuzz` builds it as
// orvik_fuzz_replay; fuzz/coverage.sh builds it once more with source coverage
// to show what a corpus reaches.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "dialogue_check.hpp"
#include "tool_check.hpp"

int main(int argc, char** argv) {
  bool verbose = false;
  std::map<int, long> sites;
  long inputs = 0, too_big = 0, broken = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-v") == 0) {
      verbose = true;
      continue;
    }
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(argv[i], ec)) {
      if (!e.is_regular_file()) continue;
      std::ifstream f(e.path(), std::ios::binary);
      std::ostringstream s;
      s << f.rdbuf();
      const std::string input = s.str();
      orvik::fuzzcheck::Outcome o = orvik::fuzzcheck::check(input);
      if (o.failure.empty()) o.failure = orvik::fuzzcheck::check_tool(input);
      ++inputs;
      if (o.too_big)
        ++too_big;
      else
        ++sites[o.site];
      if (!o.failure.empty()) {
        ++broken;
        std::printf("BROKEN %s: %s\n", e.path().c_str(), o.failure.c_str());
      }
      if (verbose)
        std::printf("%d %zu %s\n", o.too_big ? -2 : o.site, input.size(), e.path().c_str());
    }
    if (ec) std::fprintf(stderr, "replay: %s: %s\n", argv[i], ec.message().c_str());
  }
  std::printf("inputs %ld, too big to check %ld, broken rules %ld, sites reached %zu:", inputs,
              too_big, broken, sites.size());
  for (const auto& [site, count] : sites) std::printf(" %d(%ld)", site, count);
  std::printf("\n");
  // The sites the dialogue can reach that no input reached.
  std::printf("sites not reached:");
  for (const orvik::SiteInfo& s : orvik::sites())
    if (orvik::fuzzcheck::reachable(s) && sites.count(s.site) == 0) std::printf(" %d", s.site);
  std::printf("\n");
  return broken == 0 ? 0 : 1;
}
