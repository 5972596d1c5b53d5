// The disk layer: the real program on a source, and with outputs, larger than
// its 64 KiB buffers gives on disk byte for byte what the same dialogue gives
// in memory, where every file is one string. The refills of the source's
// buffer fall in the middle of lines in both passes, and every output file
// drains its buffer several times. The scratch files of writing ahead:
// unnamed, and copied into outputs on disk and in memory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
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

// The list file becomes the scratch file it was written ahead in where it is
// a file of its own (new, or of one name only, whose permissions it keeps);
// behind a second name or a symbolic link it is written in place, as the
// outputs always were. Its bytes are those of the run in memory either way,
// also where the file held more before (a large one is cut off by a thread
// of its own, which the first write waits for).
TEST(Disk, AnOutputIsItsScratchFileWhereNothingElseSeesTheFile) {
  const std::string source = big_source();
  MemRun mem(source, "big\n", "big.mac");
  mem.fs.files["mem.org"] = "?0000\n";
  mem.run();
  ASSERT_EQ(mem.result.site, 0) << mem.tail();
  const std::string want = mem.file("big.lst");

  struct Case {
    const char* what;
    const char* other;  // a second name of the list file, or a link's target
    bool link;
    mode_t mode;               // of the list file before the run (0: none there)
    std::size_t old_size = 0;  // of what it held (0: a line)
  } cases[] = {
      {"new", nullptr, false, 0},
      {"of one name, mode 0600", nullptr, false, 0600},
      {"with a second name", "old.lst", false, 0644},
      {"a symbolic link", "target.lst", true, 0644},
      {"large, of one name", nullptr, false, 0644, want.size() + (2 << 20)},
      {"large, with a second name", "old.lst", false, 0644, want.size() + (2 << 20)},
      {"large, a symbolic link", "target.lst", true, 0644, want.size() + (2 << 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("big.mac", source);
    dir.write("mem.org", "?0000\n");
    const std::string lst = (dir / "big.lst").string();
    if (c.mode != 0) {
      const std::string first = c.other ? (dir / c.other).string() : lst;
      dir.write(c.other ? c.other : "big.lst",
                c.old_size != 0 ? std::string(c.old_size, 'x') : "old contents\n");
      ASSERT_EQ(::chmod(first.c_str(), c.mode), 0);
      if (c.other && c.link) {
        ASSERT_EQ(::symlink(c.other, lst.c_str()), 0);
      }
      if (c.other && !c.link) {
        ASSERT_EQ(::link(first.c_str(), lst.c_str()), 0);
      }
    }
    struct stat before = {};
    if (c.mode != 0) {
      ASSERT_EQ(::stat(lst.c_str(), &before), 0);
    }
    const ProcResult disk = run_orvik(dir, {}, "big\n");
    EXPECT_EQ(disk.out, mem.con.out);
    EXPECT_TRUE(dir.read("big.lst") == want) << "the list files differ";
    EXPECT_EQ(dir.read("big.bin"), mem.file("big.bin"));
    struct stat st, named;
    ASSERT_EQ(::stat(lst.c_str(), &st), 0);
    ASSERT_EQ(::lstat(lst.c_str(), &named), 0);
    const mode_t umask_now = ::umask(0);
    ::umask(umask_now);
    EXPECT_EQ(st.st_mode & 07777, c.mode != 0 ? c.mode : 0666 & ~umask_now);
    // The scratch file is another file than the one there before.
    if (c.mode != 0) {
      EXPECT_EQ(st.st_ino == before.st_ino, c.other != nullptr);
    }
    if (c.other) {
      EXPECT_TRUE(dir.read(c.other) == want) << "the other name shows the old file";
      EXPECT_EQ(S_ISLNK(named.st_mode), c.link);
      if (!c.link) {
        EXPECT_EQ(st.st_nlink, 2u);
      }
    }
    std::vector<std::string> names = {"big.bin", "big.lst", "big.mac",
                                      "mem.mem", "mem.org", "mem.sch"};
    if (c.other) names.push_back(c.other);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir.entries(), names);
  }
}

// Bytes that no shift of themselves repeats: a copy from the wrong offset
// shows.
std::string patterned(std::size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// Writes `bytes` to `out` in runs of varying length, single bytes among them.
void write_in_runs(OutStream& out, const std::string& bytes) {
  std::size_t at = 0;
  for (std::size_t k = 1; at < bytes.size(); k = k * 7 % 10007 + 1) {
    const std::size_t n = std::min(k, bytes.size() - at);
    if (n == 1)
      out.put(static_cast<unsigned char>(bytes[at]));
    else
      out.write(bytes.data() + at, n);
    at += n;
  }
}

// Where the file system takes unnamed files: the temporary directory, or,
// where that is on one that does not (overlayfs before Linux 6.6), the
// shared memory's tmpfs.
std::unique_ptr<TempDir> scratch_dir() {
  for (const char* base : {"", "/dev/shm"}) {
    auto dir = *base ? std::make_unique<TempDir>(base) : std::make_unique<TempDir>();
    if (DiskFileSystem().open_scratch((*dir / "p.lst").string())) return dir;
  }
  return nullptr;
}

struct Scratches : ::testing::Test {
  std::unique_ptr<TempDir> where = scratch_dir();
  DiskFileSystem disk;
  const std::string bytes = patterned(3 * kDiskBuffer + 12345);

  void SetUp() override {
    // A property of the machine's file systems, not a missing tool: the
    // assembler then reads the source twice, as the ahead tests in memory
    // show, so this skips in CI as well.
    if (where) return;
    GTEST_SKIP() << "no file system here takes unnamed files";
  }
  const TempDir& dir() const { return *where; }
  std::unique_ptr<Scratch> open() {
    std::unique_ptr<Scratch> s = disk.open_scratch((dir() / "p.lst").string());
    EXPECT_TRUE(s);
    return s;
  }
};

// The scratch file has no name: the directory stays empty while it is
// written, copied and closed. Copied into a file on disk, the bytes go from
// file to file in the system, behind what the output held before and ahead
// of what it is given after.
TEST_F(Scratches, AreUnnamedAndCopyIntoAFileOnDisk) {
  std::unique_ptr<Scratch> s = open();
  ASSERT_TRUE(s);
  EXPECT_EQ(dir().entries(), std::vector<std::string>{});
  write_in_runs(*s, bytes);
  EXPECT_EQ(dir().entries(), std::vector<std::string>{});
  EXPECT_TRUE(s->settle());

  std::unique_ptr<OutStream> out = disk.open_write((dir() / "p.lst").string());
  ASSERT_TRUE(out);
  out->write("head", 4);
  EXPECT_TRUE(s->copy_to(*out));
  out->write("tail", 4);
  EXPECT_TRUE(out->close());
  EXPECT_TRUE(s->close());
  s.reset();
  EXPECT_EQ(dir().entries(), std::vector<std::string>{"p.lst"});
  const std::string got = dir().read("p.lst");
  EXPECT_TRUE(got == "head" + bytes + "tail") << "sizes " << got.size() << ", " << bytes.size();
}

// An output that cannot take a file (one in memory) is given the bytes as
// they are read back; a scratch file may be copied more than once.
TEST_F(Scratches, AreReadBackIntoAnOutputInMemory) {
  std::unique_ptr<Scratch> s = open();
  ASSERT_TRUE(s);
  write_in_runs(*s, bytes);
  MemFileSystem mem;
  for (const char* name : {"a", "b"}) {
    std::unique_ptr<OutStream> out = mem.open_write(name);
    out->put('<');
    EXPECT_TRUE(s->copy_to(*out));
    out->put('>');
    EXPECT_TRUE(out->close());
    EXPECT_TRUE(mem.files[name] == "<" + bytes + ">") << name << ": " << mem.files[name].size();
  }
  s.reset();
  EXPECT_EQ(dir().entries(), std::vector<std::string>{});
}

// Bytes read back and replaced in place, in every buffer's worth and across
// their bounds, are those written, whichever of them the system was still
// taking when the file was settled.
TEST_F(Scratches, AreReadAndPatchedInPlaceAsWritten) {
  std::unique_ptr<Scratch> s = open();
  ASSERT_TRUE(s);
  write_in_runs(*s, bytes);
  ASSERT_TRUE(s->settle());
  std::string want = bytes;
  for (const std::size_t at : {std::size_t{0}, kDiskBuffer - 3, 2 * kDiskBuffer + 100,
                               3 * kDiskBuffer - 1, bytes.size() - 8}) {
    SCOPED_TRACE(at);
    unsigned char got[8];
    ASSERT_EQ(s->read_at(at, got, sizeof got), 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 8), want.substr(at, 8));
    const unsigned char patch[8] = {'p', 'a', 't', 'c', 'h', 'e', 'd', '!'};
    ASSERT_TRUE(s->write_at(at, patch, sizeof patch));
    want.replace(at, 8, reinterpret_cast<const char*>(patch), 8);
  }
  unsigned char last[16];
  EXPECT_EQ(s->read_at(bytes.size() - 4, last, sizeof last), 4);  // short at the end
  MemFileSystem mem;
  std::unique_ptr<OutStream> out = mem.open_write("a");
  EXPECT_TRUE(s->copy_to(*out));
  EXPECT_TRUE(out->close());
  EXPECT_TRUE(mem.files["a"] == want);
}

// A write that the medium refuses (the file size limit here) spoils the
// scratch file: it says so, and copies nothing.
TEST_F(Scratches, AFailedWriteSpoilsIt) {
  std::unique_ptr<Scratch> s = open();
  ASSERT_TRUE(s);
  struct rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  small.rlim_cur = kDiskBuffer;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  write_in_runs(*s, bytes);
  const bool settled = s->settle();
  setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(settled);
  EXPECT_TRUE(s->spoilt());

  MemFileSystem mem;
  std::unique_ptr<OutStream> out = mem.open_write("a");
  EXPECT_FALSE(s->copy_to(*out));
  EXPECT_TRUE(out->close());
  EXPECT_EQ(mem.files["a"], "");
}

}  // namespace
}  // namespace orvik::test
