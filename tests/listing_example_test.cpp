// The six-line example program, assembled by the real binary in a temporary
// directory: its list file, BIN file, memory image and filled template,
// byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "e2e_support.hpp"
#include "support.hpp"

namespace orvik::test {
namespace {

std::string example_file(const std::string& name) {
  return fixture_file("listing_example/" + name);
}

TEST(ListingExample, EndToEnd) {
  TempDir dir;
  dir.write("example.mac", example_file("example.mac"));
  dir.write("mem.org", example_file("mem.org"));
  ProcResult r = run_orvik(dir, {}, "example\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            banner_and_prompt() + "\n Pass 1\n Pass 2\n" + message_line(0, "Normales Ende", 7));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("example.lst"), example_file("example.lst"));
  EXPECT_EQ(dir.read("example.bin"), example_file("example.bin"));
  EXPECT_EQ(dir.read("mem.mem"), example_file("mem.mem"));
  EXPECT_EQ(dir.read("mem.sch"), example_file("mem.sch"));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"example.bin", "example.lst", "example.mac",
                                                     "mem.mem", "mem.org", "mem.sch"}));
}

// Without a template the memory image is still complete, and the run stops
// without the normal end.
TEST(ListingExample, MissingTemplate) {
  TempDir dir;
  dir.write("example.mac", example_file("example.mac"));
  ProcResult r = run_orvik(dir, {}, "example\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner_and_prompt() + "\n Pass 1\n Pass 2\n" +
                       message_line(82, "MEM.ORG konnte nicht geoeffnet werden", 7));
  EXPECT_EQ(dir.read("example.lst"), example_file("example.lst"));
  EXPECT_EQ(dir.read("mem.mem"), example_file("mem.mem"));
  EXPECT_FALSE(dir.exists("mem.sch"));
}

}  // namespace
}  // namespace orvik::test
