// The character reader: conversions, quoting, line capture and line ends.
#include <gtest/gtest.h>

#include "support.hpp"

namespace orvik::test {
namespace {

TEST(Smoke, EmptySourceEndsNormally) {
  MemRun r = assemble("");
  EXPECT_EQ(r.con.out, banner_and_prompt() + "\n Pass 1\n Pass 2\n" + message_line(0, "Normales Ende", 1));
  EXPECT_EQ(r.bin(), "");
}

}  // namespace
}  // namespace orvik::test
