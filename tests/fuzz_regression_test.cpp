// The fuzz corpus (hand-made seeds, the inputs of every fixed finding, named
// regress-*, and inputs that end at each site, named reach-<site>-*) run
// through the same checks as the fuzz target, so that the ordinary test
// builds keep them: whatever the input, one message line of a site that
// exists, and the files its stop point leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "../fuzz/dialogue_check.hpp"
#include "../fuzz/tool_check.hpp"
#include "support.hpp"

namespace orvik::test {
namespace {

TEST(FuzzCorpus, EveryInputKeepsTheRulesOfARun) {
  const std::filesystem::path dir = std::filesystem::path(ORVIK_SOURCE_DIR) / "fuzz" / "corpus";
  int inputs = 0;
  std::set<int> reached;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    ++inputs;
    const std::string name = e.path().filename().string();
    const fuzzcheck::Outcome o = fuzzcheck::check(read_file(e.path().string()));
    EXPECT_EQ(o.failure, "") << name;
    EXPECT_EQ(fuzzcheck::check_tool(read_file(e.path().string())), "") << name;
    if (name.rfind("reach-", 0) == 0) {
      const int site = std::stoi(name.substr(6, 2));
      EXPECT_EQ(o.site, site) << name;
      reached.insert(site);
    }
  }
  EXPECT_GT(inputs, 0);
  // Every stop that the dialogue can reach is kept by some input, and no
  // input ends at a site that is not in the table.
  for (const SiteInfo& s : sites()) {
    if (!fuzzcheck::reachable(s)) continue;
    EXPECT_EQ(reached.count(s.site), 1u) << "no reach-" << s.site << "-* input";
  }
  for (int site : reached) EXPECT_NE(site_info(site), nullptr) << site;
}

// A source may ask for gigabytes; only a harness caps its files. A run cut
// short by the cap unwinds like any other: nothing leaks (the sanitizer build
// checks), the assembler goes away quietly, and no file passed the cap.
TEST(FuzzCorpus, RunCutByTheCapEndsCleanly) {
  MemRun r(" dc.w 1\n even $7fffffff\n");
  r.fs.cap = 4096;
  EXPECT_THROW(r.run(), FileCapExceeded);
  EXPECT_NO_THROW(r.as.reset());
  EXPECT_EQ(r.con.out, banner_and_prompt() + "\n Pass 1\n Pass 2\n");
  for (const auto& [name, content] : r.fs.files) EXPECT_LE(content.size(), r.fs.cap) << name;
  EXPECT_FALSE(r.fs.has("mem.mem"));
}

}  // namespace
}  // namespace orvik::test
