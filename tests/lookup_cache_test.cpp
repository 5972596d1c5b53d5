// The index answers a name again as it answered it last, for the same start
// of the search, until an entry of that name is made or the table is set up
// anew. Whatever the table goes through (definitions in both passes, stops
// halfway, label blocks, the pass set-ups), its answer must stay the one of
// the plain searches.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "support.hpp"
#include "symbols.hpp"

namespace orvik::test {
namespace {

TEST(RecentLookups, AgreeWithThePlainSearches) {
  // Few names, so that they come back often, in scopes that change.
  static const char* const kNames[] = {"a",  "b",  "ab",  "ba",  "abc",
                                       "_a", "_b", "_ab", "@x",  "@y",
                                       ".d", ".e", "x1",  "a.b", "aaaaaaaaaaaaaaaaaaaa",
                                       "@",  "@@"};
  int lookups = 0, found = 0, unresolved = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto core = std::make_unique<Core>();
    Context& ctx = core->ctx;
    Symbols& sym = core->sym;
    for (int step = 0; step < 3000; ++step) {
      const std::string name = kNames[pick(static_cast<int>(std::size(kNames)))];
      const int r = pick(100);
      try {
        if (r < 60) {
          int32_t value = 12345;
          const int got = sym.get_lab(name, value);
          const int i = sym.find_lab_scan(name);
          const int want = i >= 0 && sym.lab_guelt[i] > 0 ? 1 : 0;
          ++lookups;
          ASSERT_EQ(got, want) << name << " at step " << step << ", seed " << seed;
          if (i >= 0) {
            ASSERT_EQ(value, sym.lab_wert[i]) << name << " at step " << step;
          }
          found += want;
          unresolved += i >= 0 && want == 0;
        } else if (r < 90) {
          int kind = name[0] == '_' ? 1 : name[0] == '@' ? 4 : 2 + pick(2);
          if (kind != 4 && pick(4) == 0) kind = -kind;
          sym.ins_lab(name, pick(1000), kind);
        } else if (r < 93) {
          // The emitters advance the location counters in place.
          sym.lab_wert[kAt] += 1 + pick(3);
          sym.lab_wert[kAtAt] += 1;
        } else if (r < 97) {
          sym.label_block();
        } else if (ctx.pass2 == 0) {
          ctx.pass2 = ctx.writing = 1;
          sym.setup_pass2();
        } else {
          ctx.pass2 = ctx.writing = 0;
          sym.setup_pass1();
        }
      } catch (const RunEnd&) {
        // A stopped definition (a double one in pass 1, a full stop in a
        // name, a full table): the table goes on as the stop left it.
      }
    }
  }
  // The runs reached resolved and unresolved answers alike.
  EXPECT_GT(lookups, 50000);
  EXPECT_GT(found, 5000);
  EXPECT_GT(unresolved, 1000);
}

}  // namespace
}  // namespace orvik::test
