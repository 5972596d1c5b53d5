// Files in memory: the scratch files of writing ahead, which hold what an
// output may hold and no byte more, and long writes into outputs with a
// limit, which stop at the byte where single bytes would.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "io.hpp"
#include "memio.hpp"

namespace orvik {
namespace {

constexpr std::size_t kBuffer = 4096;  // the buffer of each file in memory

std::string counted(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 23 + i / 997 % 3);
  return s;
}

// What a scratch file made under the limit and cap gives when `n` bytes are
// written to it: whether it kept them, and what it copies into an output.
struct Copied {
  bool settled;
  bool copied;
  std::string bytes;
};

Copied through_scratch(std::size_t limit, std::size_t cap, std::size_t n) {
  MemFileSystem fs;
  fs.limit = limit;
  fs.cap = cap;
  std::unique_ptr<Scratch> s = fs.open_scratch("t.lst");
  const std::string bytes = counted(n);
  s->write(bytes.data(), bytes.size() / 2);
  for (std::size_t i = bytes.size() / 2; i < bytes.size(); ++i) s->put(bytes[i]);
  Copied c;
  c.settled = s->settle();
  MemFileSystem to;  // no limit of its own
  std::unique_ptr<OutStream> out = to.open_write("t.lst");
  c.copied = s->copy_to(*out);
  out->close();
  c.bytes = to.files["t.lst"];
  return c;
}

// Exactly as many bytes as the limit (or the cap, the smaller of the two)
// keep the scratch file whole; one more spoils it, and then it copies
// nothing. Neither set, it takes any number.
TEST(MemScratch, HoldsWhatAnOutputMayHold) {
  const struct {
    std::size_t limit, cap;
  } bounds[] = {{1, 0},   {100, 0},         {kBuffer, 0}, {kBuffer + 1, 0}, {3 * kBuffer + 7, 0},
                {0, 100}, {0, 2 * kBuffer}, {50, 100},    {100, 50}};
  for (const auto& b : bounds) {
    SCOPED_TRACE("limit " + std::to_string(b.limit) + ", cap " + std::to_string(b.cap));
    const std::size_t most = b.limit == 0 ? b.cap : b.cap == 0 ? b.limit : std::min(b.limit, b.cap);
    const Copied full = through_scratch(b.limit, b.cap, most);
    EXPECT_TRUE(full.settled);
    EXPECT_TRUE(full.copied);
    EXPECT_EQ(full.bytes, counted(most));
    const Copied over = through_scratch(b.limit, b.cap, most + 1);
    EXPECT_FALSE(over.settled);
    EXPECT_FALSE(over.copied);
    EXPECT_EQ(over.bytes, "");
  }
  const Copied any = through_scratch(0, 0, 5 * kBuffer + 3);
  EXPECT_TRUE(any.settled && any.copied);
  EXPECT_EQ(any.bytes, counted(5 * kBuffer + 3));
}

// What an output with a limit holds after `before` single bytes and then a
// run of `n`, written at once or byte by byte, and whether the limit
// stopped it.
struct Written {
  bool stopped = false;
  std::string bytes;
};

Written into_limited(std::size_t limit, std::size_t before, std::size_t n, bool at_once,
                     std::size_t fail_at) {
  MemFileSystem fs;
  fs.limit = limit;
  if (fail_at != 0) fs.fail_at["a"] = fail_at;
  const std::string bytes = counted(before + n);
  Written w;
  {
    std::unique_ptr<OutStream> out = fs.open_write("a");
    try {
      for (std::size_t i = 0; i < before; ++i) out->put(bytes[i]);
      if (at_once) {
        out->write(bytes.data() + before, n);
      } else {
        for (std::size_t i = before; i < bytes.size(); ++i) out->put(bytes[i]);
      }
      out->close();
    } catch (const FileLimitExceeded& e) {
      EXPECT_EQ(e.name, "a");
      w.stopped = true;
    }
  }
  w.bytes = fs.files["a"];
  return w;
}

// A run longer than the buffer is taken a piece of the buffer at a time: it
// reaches the limit at the same byte, and leaves the same bytes, as the run
// put byte by byte; so also with writes that fail on the way.
TEST(MemOut, LongWriteStopsWhereSingleBytesStop) {
  const std::size_t n = 3 * kBuffer + 100;
  for (std::size_t before : {std::size_t{0}, std::size_t{1}, kBuffer - 1, kBuffer}) {
    for (std::size_t limit : {std::size_t{1}, std::size_t{2}, kBuffer - 1, kBuffer, kBuffer + 1,
                              2 * kBuffer + 17, before + n - 1, before + n, before + n + 1}) {
      for (std::size_t fail_at : {std::size_t{0}, std::size_t{kBuffer + 3}}) {
        SCOPED_TRACE(std::to_string(before) + " bytes before, limit " + std::to_string(limit) +
                     ", failing from " + std::to_string(fail_at));
        const Written at_once = into_limited(limit, before, n, true, fail_at);
        const Written singly = into_limited(limit, before, n, false, fail_at);
        EXPECT_EQ(at_once.stopped, singly.stopped);
        EXPECT_TRUE(at_once.bytes == singly.bytes)
            << at_once.bytes.size() << " bytes against " << singly.bytes.size();
        // Bytes lost to a failed write do not count against the limit.
        if (fail_at == 0) {
          EXPECT_EQ(singly.stopped, limit < before + n);
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvik
