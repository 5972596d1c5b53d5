// The disk layer: the real program on a source, and with outputs, larger than
// its 64 KiB buffers gives on disk byte for byte what the same dialogue gives
// in memory, where every file is one string. The refills of the source's
// buffer fall in the middle of lines in both passes, and every output file
// drains its buffer several times.
#include <gtest/gtest.h>

#include <string>

#include "e2e_support.hpp"
#include "support.hpp"

namespace orvik::test {
namespace {

constexpr std::size_t kDiskBuffer = 65536;  // the buffer of each file on disk

// About 450 KiB of source that emits 36,000 words: labels in label blocks,
// locals, data of every width with expressions that refer back and forward,
// comments, blank lines, TABs and CR LF line ends.
std::string big_source() {
  std::string s = "base == $100\n";
  for (int i = 0; i < 10000; ++i) {
    const std::string n = std::to_string(i);
    if (i % 200 == 0) s += "        label_block\n";
    if (i % 4 == 0) s += "l" + n + ":\n";
    if (i % 50 == 7 && i < 3000)
      s += "_loop:  add     _loop,l" + std::to_string(i - i % 4) + ",base\n";
    switch (i % 5) {
      case 0:
        s += "        dc.l    " + n + "*3, -" + n + "\t; three times, and its negative\n";
        break;
      case 1: s += "\tdc.w\t$" + n + ", " + n + "+base, (" + n + " << 2) & $7fff\r\n"; break;
      case 2: s += "        dc.b    'text', " + std::to_string(i % 256) + "\n\n"; break;
      case 3: s += "        dc.bw   1, 2, 3, 4, 5, 6\n"; break;
      default: s += "        dc.w    fwd" + std::to_string(i / 1000) + ", @\n"; break;
    }
    if (i % 1000 == 999) s += "fwd" + std::to_string(i / 1000) + "::\n";
  }
  return s;
}

// A placeholder for every bit of the first 100 blocks: 102,400 bytes filled.
std::string big_template() {
  std::string t;
  for (int block = 0; block < 100; ++block) {
    for (int bit = 0; bit < 16; ++bit) {
      t += "INIT_" + std::to_string(block) + "_" + std::to_string(bit) + " => X\"?";
      t += static_cast<char>('0' + block / 10);
      t += static_cast<char>('0' + block % 10);
      t += static_cast<char>('0' + bit / 10);
      t += static_cast<char>('0' + bit % 10);
      t += "\",\r\n";
    }
  }
  return t;
}

TEST(Disk, FilesLargerThanTheBuffersAreTheFilesOfTheRunInMemory) {
  const std::string source = big_source();
  const std::string templ = big_template();
  ASSERT_GT(source.size(), 4 * kDiskBuffer);

  TempDir dir;
  dir.write("big.mac", source);
  dir.write("mem.org", templ);
  const ProcResult disk = run_orvik(dir, {}, "big\n");

  MemRun mem(source, "big\n", "big.mac");
  mem.fs.files["mem.org"] = templ;
  mem.run();
  ASSERT_EQ(mem.result.site, 0) << mem.tail();

  EXPECT_EQ(disk.status, 0);
  EXPECT_EQ(disk.err, "");
  EXPECT_EQ(disk.out, mem.con.out);
  for (const char* name : {"big.lst", "big.bin", "mem.mem", "mem.sch"}) {
    SCOPED_TRACE(name);
    const std::string want = mem.file(name);
    EXPECT_GT(want.size(), kDiskBuffer);
    const std::string got = dir.read(name);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "the files differ";  // not printed: they are large
  }
}

}  // namespace
}  // namespace orvik::test
