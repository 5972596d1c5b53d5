// The real program, run as a user would.
#include <gtest/gtest.h>

#include "e2e_support.hpp"
#include "support.hpp"

namespace orvik::test {
namespace {

TEST(EndToEnd, EmptySourceInTemporaryDirectory) {
  TempDir dir;
  dir.write("prog.mac", "");
  dir.write("mem.org", "");
  ProcResult r = run_orvik(dir, {}, "prog\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner_and_prompt() + "\n Pass 1\n Pass 2\n" + message_line(0, "Normales Ende", 1));
  EXPECT_EQ(dir.read("prog.bin"), "");
  EXPECT_EQ(dir.read("mem.mem"), "@0000\r\n");
}

}  // namespace
}  // namespace orvik::test
