// Symbol scopes through the real program: a source whose locals, block symbols
// and globals each find their own entry, and a double definition in one label
// block, which stops pass 1.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.hpp"
#include "support.hpp"

namespace orvik::test {
namespace {

std::string fixture(const std::string& name) { return fixture_file("symbols/" + name); }

// scopes.mac: a global written with two colons apart, a local and a block
// symbol "next" referred to before its definition in each of two label
// blocks, a local behind label_block.
TEST(SymbolsEndToEnd, EachScopeFindsItsOwnEntry) {
  TempDir dir;
  dir.write("scopes.mac", fixture("scopes.mac"));
  dir.write("mem.org", "");
  ProcResult r = run_orvik(dir, {}, "scopes\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            banner_and_prompt() + "\n Pass 1\n Pass 2\n" + message_line(0, "Normales Ende", 10));
  EXPECT_EQ(dir.read("scopes.lst"), fixture("scopes.lst"));
  EXPECT_EQ(dir.read("scopes.bin"), fixture("scopes.bin"));
}

// double.mac: "loop" once in each of two blocks is fine; a second "Loop:" in
// the second block stops pass 1 with site 75 on its line, and no list or BIN
// file is made.
TEST(SymbolsEndToEnd, DoubleDefinitionStopsPassOne) {
  TempDir dir;
  dir.write("double.mac", fixture("double.mac"));
  ProcResult r = run_orvik(dir, {}, "double\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner_and_prompt() + fixture("double.out"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"double.mac"});
}

}  // namespace
}  // namespace orvik::test
