// Outputs under temporary names, in the process: what is read back, what
// is put in place, and a rename that fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli_support.hpp"
#include "e2e_support.hpp"
#include "io.hpp"
#include "staged.hpp"

namespace orvik::test {
namespace {

using Strings = std::vector<std::string>;

// Writes `bytes` to `name` through `fs`; true when every write succeeded.
bool write_to(FileSystem& fs, const std::string& name, const std::string& bytes) {
  std::unique_ptr<OutStream> out = fs.open_write(name);
  if (!out) return false;
  out->write(bytes.data(), bytes.size());
  return out->close();
}

std::string read_from(FileSystem& fs, const std::string& name) {
  std::unique_ptr<InStream> in = fs.open_read(name);
  if (!in) return "<none>";
  std::string s;
  for (int c; (c = in->get()) >= 0;) s.push_back(static_cast<char>(c));
  return s;
}

struct Staged : ::testing::Test {
  TempDir dir;
  DiskFileSystem disk;
  std::string at(const std::string& name) const { return (dir / name).string(); }
};

TEST_F(Staged, AnOutputIsReadFromItsTemporaryFileUntilItIsInPlace) {
  dir.write("a.bin", "older");
  StagedFiles files(disk, {at("a.lst"), at("a.bin")});
  EXPECT_EQ(files.temporaries(), Strings{});
  ASSERT_TRUE(write_to(files, at("a.bin"), "newer"));
  ASSERT_EQ(files.temporaries().size(), 1u);
  EXPECT_EQ(std::filesystem::path(files.temporaries()[0]).parent_path(), dir.path());
  EXPECT_EQ(std::filesystem::path(files.temporaries()[0]).filename().string().rfind(".a.bin.", 0),
            0u);
  EXPECT_EQ(read_from(files, at("a.bin")), "newer");
  EXPECT_EQ(dir.read("a.bin"), "older");
  // Other names go to the disk as they are.
  dir.write("other", "x");
  EXPECT_EQ(read_from(files, at("other")), "x");
  EXPECT_EQ(files.put_in_place(true, true), "");
  EXPECT_EQ(dir.read("a.bin"), "newer");
  EXPECT_FALSE(dir.exists("a.lst"));  // never written, so not made
  EXPECT_EQ(hidden_entries(dir), Strings{});
}

TEST_F(Staged, AFailedRunKeepsOnlyAListFileWrittenInFull) {
  for (bool keep : {true, false}) {
    StagedFiles files(disk, {at("a.lst"), at("a.mem"), at("a.bin")});
    for (const char* f : {"a.lst", "a.mem", "a.bin"}) ASSERT_TRUE(write_to(files, at(f), f));
    EXPECT_EQ(files.put_in_place(false, keep), "");
    EXPECT_EQ(dir.entries(), keep ? Strings{"a.lst"} : Strings{});
    std::filesystem::remove(dir / "a.lst");
  }
  // A list file whose writes failed is not kept. The file size limit makes
  // the write fail (the signal it would raise is ignored here).
  struct rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  StagedFiles files(disk, {at("a.lst"), at("a.bin")});
  struct rlimit small = before;
  small.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = write_to(files, at("a.lst"), "longer than four bytes");
  setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(written);
  EXPECT_EQ(files.put_in_place(false, true), "");
  EXPECT_EQ(dir.entries(), Strings{});
}

// A rename that fails: the outputs before it are in place, the temporary
// files after it are removed, and the failure is named.
TEST_F(Staged, ARenameThatFailsRemovesTheRest) {
  dir.write("a.bin", "older");
  StagedFiles files(disk, {at("a.lst"), at("a.mem"), at("a.bin")});
  for (const char* f : {"a.lst", "a.mem", "a.bin"}) ASSERT_TRUE(write_to(files, at(f), f));
  // a.mem became a directory that is not empty while the run went on.
  dir.write("a.mem/inside", "");
  EXPECT_EQ(files.put_in_place(true, true), at("a.mem"));
  EXPECT_EQ(dir.read("a.lst"), "a.lst");
  EXPECT_EQ(dir.read("a.bin"), "older");
  EXPECT_EQ(hidden_entries(dir), Strings{});
  EXPECT_EQ(files.temporaries(), Strings{});
}

TEST_F(Staged, TemporaryFilesGoWithTheObject) {
  {
    StagedFiles files(disk, {at("a.lst"), at("a.bin")});
    ASSERT_TRUE(write_to(files, at("a.lst"), "x"));
    ASSERT_TRUE(write_to(files, at("a.bin"), "y"));
    EXPECT_EQ(hidden_entries(dir).size(), 2u);
  }
  EXPECT_EQ(dir.entries(), Strings{});
  // Written again, an output keeps its one temporary file.
  StagedFiles files(disk, {at("a.bin")});
  ASSERT_TRUE(write_to(files, at("a.bin"), "first"));
  ASSERT_TRUE(write_to(files, at("a.bin"), "second"));
  EXPECT_EQ(hidden_entries(dir).size(), 1u);
  EXPECT_EQ(files.put_in_place(true, false), "");
  EXPECT_EQ(dir.read("a.bin"), "second");
}

}  // namespace
}  // namespace orvik::test
