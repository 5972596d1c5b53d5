// Outputs made unnamed or under temporary names, in the process: what is put
// in place, what a failed run keeps, a rename that fails, the bytes held of
// the BIN file, the failures noted, and the named temporaries that a signal
// removes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli_support.hpp"
#include "e2e_support.hpp"
#include "io.hpp"
#include "staged.hpp"
#include "unnamed.hpp"

namespace orvik::test {
namespace {

using Strings = std::vector<std::string>;
using Unnamed = StagedFiles::Unnamed;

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

// Whether the system takes unnamed files in a temporary directory.
bool unnamed_files_here() {
  TempDir dir;
  const int fd = open_unnamed(dir.path().string(), false, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Each test for both kinds of output file: unnamed where the file system
// takes them, and named temporaries as where it does not.
struct Staged : ::testing::TestWithParam<Unnamed> {
  void SetUp() override {
    if (GetParam() == Unnamed::WherePossible && !unnamed_files_here())
      GTEST_SKIP() << "no unnamed files here: the named ones are tested";
  }
  TempDir dir;
  DiskFileSystem disk;
  std::string at(const std::string& name) const { return (dir / name).string(); }
  // What the directory shows while the run writes: nothing of an unnamed
  // file, one ".NAME.XXXXXX" of a named one.
  std::size_t visible(std::size_t named) const { return GetParam() == Unnamed::Never ? named : 0; }
};

TEST_P(Staged, OutputsArePutInPlaceOnlyAtTheEnd) {
  dir.write("a.bin", "older");
  StagedFiles files(disk, {at("a.lst"), at("a.bin")}, GetParam());
  ASSERT_TRUE(write_to(files, at("a.bin"), "newer"));
  EXPECT_EQ(hidden_entries(dir).size(), visible(1));
  EXPECT_EQ(files.temporaries().size(), visible(1));
  if (GetParam() == Unnamed::Never) {
    EXPECT_EQ(std::filesystem::path(files.temporaries()[0]).filename().string().rfind(".a.bin.", 0),
              0u);
  }
  EXPECT_EQ(dir.read("a.bin"), "older");
  EXPECT_TRUE(files.making(at("a.bin")));
  EXPECT_FALSE(files.making(at("a.lst")));
  EXPECT_EQ(files.put_in_place(true, true), "");
  EXPECT_EQ(dir.read("a.bin"), "newer");
  EXPECT_FALSE(dir.exists("a.lst"));  // never written, so not made
  EXPECT_EQ(dir.entries(), Strings{"a.bin"});
}

TEST_P(Staged, AFailedRunKeepsOnlyAListFileWrittenInFull) {
  for (bool keep : {true, false}) {
    StagedFiles files(disk, {at("a.lst"), at("a.mem"), at("a.bin")}, GetParam());
    for (const char* f : {"a.lst", "a.mem", "a.bin"}) ASSERT_TRUE(write_to(files, at(f), f));
    EXPECT_EQ(files.put_in_place(false, keep), "");
    EXPECT_EQ(dir.entries(), keep ? Strings{"a.lst"} : Strings{});
    std::filesystem::remove(dir / "a.lst");
  }
  // A list file whose writes failed is not kept, and its close names the
  // failure. The file size limit makes the write fail (the signal it would
  // raise is ignored here).
  struct rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  StagedFiles files(disk, {at("a.lst"), at("a.bin")}, GetParam());
  struct rlimit small = before;
  small.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = write_to(files, at("a.lst"), "longer than four bytes");
  setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(written);
  ASSERT_TRUE(files.lost_write());
  EXPECT_EQ(files.lost_write()->name, at("a.lst"));
  EXPECT_EQ(files.lost_write()->error, EFBIG);
  EXPECT_EQ(files.put_in_place(false, true), "");
  EXPECT_EQ(dir.entries(), Strings{});
}

// A rename that fails: the outputs before it are in place, the files after
// it are dropped, and the failure is named.
TEST_P(Staged, ARenameThatFailsDropsTheRest) {
  dir.write("a.bin", "older");
  StagedFiles files(disk, {at("a.lst"), at("a.mem"), at("a.bin")}, GetParam());
  for (const char* f : {"a.lst", "a.mem", "a.bin"}) ASSERT_TRUE(write_to(files, at(f), f));
  // a.mem became a directory that is not empty while the run went on.
  dir.write("a.mem/inside", "");
  EXPECT_EQ(files.put_in_place(true, true), at("a.mem"));
  EXPECT_EQ(dir.read("a.lst"), "a.lst");
  EXPECT_EQ(dir.read("a.bin"), "older");
  EXPECT_EQ(hidden_entries(dir), Strings{});
  EXPECT_EQ(files.temporaries(), Strings{});
}

TEST_P(Staged, FilesGoWithTheObject) {
  {
    StagedFiles files(disk, {at("a.lst"), at("a.bin")}, GetParam());
    ASSERT_TRUE(write_to(files, at("a.lst"), "x"));
    ASSERT_TRUE(write_to(files, at("a.bin"), "y"));
    EXPECT_EQ(hidden_entries(dir).size(), visible(2));
  }
  EXPECT_EQ(dir.entries(), Strings{});
  // Written again, an output keeps one file, the last.
  StagedFiles files(disk, {at("a.bin")}, GetParam());
  ASSERT_TRUE(write_to(files, at("a.bin"), "first"));
  ASSERT_TRUE(write_to(files, at("a.bin"), "second"));
  EXPECT_EQ(hidden_entries(dir).size(), visible(1));
  EXPECT_EQ(files.put_in_place(true, false), "");
  EXPECT_EQ(dir.read("a.bin"), "second");
}

// The BIN file is read from the bytes held as they were written, never from
// the file, which may be a pipe; the other outputs cannot be read at all.
TEST_P(Staged, TheHeldBytesAreReadNotTheFile) {
  dir.write("in", "x");
  std::filesystem::create_symlink("/dev/null", dir / "null.bin");
  StagedFiles files(disk, {at("a.lst"), at("a.bin"), at("null.bin")}, GetParam());
  files.hold(at("a.bin"), 4);
  files.hold(at("null.bin"), 4);
  ASSERT_TRUE(write_to(files, at("a.bin"), "ab"));
  ASSERT_TRUE(write_to(files, at("a.bin"), "abcdef"));
  ASSERT_TRUE(write_to(files, at("null.bin"), "123456"));
  ASSERT_TRUE(write_to(files, at("a.lst"), "list"));
  EXPECT_EQ(read_from(files, at("a.bin")), "abcd");
  EXPECT_EQ(read_from(files, at("null.bin")), "1234");
  EXPECT_EQ(read_from(files, at("a.lst")), "<none>");
  EXPECT_EQ(read_from(files, at("in")), "x");  // no output: from the disk
  EXPECT_FALSE(files.making(at("null.bin")));  // written directly
  EXPECT_EQ(files.put_in_place(true, true), "");
  EXPECT_EQ(dir.read("a.bin"), "abcdef");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "null.bin"));
}

// Each failure is noted with the file, the verb and the reason.
TEST_P(Staged, FailuresNameTheFileAndTheReason) {
  std::filesystem::create_symlink("/dev/full", dir / "full.bin");
  StagedFiles files(disk, {at("no/a.lst"), at("full.bin")}, GetParam());
  EXPECT_EQ(files.open_write(at("no/a.lst")), nullptr);
  EXPECT_EQ(read_from(files, at("nosuch.mac")), "<none>");
  EXPECT_FALSE(files.lost_write());
  const auto create = files.failure(at("no/a.lst"));
  ASSERT_TRUE(create);
  EXPECT_STREQ(create->verb, "create");
  EXPECT_EQ(create->error, ENOENT);
  const auto read = files.failure(at("nosuch.mac"));
  ASSERT_TRUE(read);
  EXPECT_STREQ(read->verb, "read");
  EXPECT_EQ(read->error, ENOENT);
  // A write lost to a full device, as its close reports it.
  EXPECT_FALSE(write_to(files, at("full.bin"), "x"));
  ASSERT_TRUE(files.lost_write());
  EXPECT_EQ(files.lost_write()->name, at("full.bin"));
  EXPECT_EQ(files.lost_write()->error, ENOSPC);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Staged, ::testing::Values(Unnamed::WherePossible, Unnamed::Never),
                         [](const auto& p) {
                           return std::string(p.param == Unnamed::Never ? "Named" : "Unnamed");
                         });

// Every signal whose default action ends the process removes the named
// temporary files and then ends it: a child makes them, says so, and waits
// for the signal.
TEST(StagedSignals, EveryEndingSignalRemovesTheNamedTemporaries) {
  const std::vector<int> signals = ending_signals();
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXFSZ,
                SIGXCPU, SIGVTALRM, SIGPROF})
    EXPECT_NE(std::find(signals.begin(), signals.end(), s), signals.end()) << strsignal(s);
  for (int sig : signals) {
    // A signal that this process handles already (a sanitizer's) is left to
    // its handler, in the child too.
    struct sigaction before;
    ASSERT_EQ(sigaction(sig, nullptr, &before), 0);
    if ((before.sa_flags & SA_SIGINFO) != 0 ||
        (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN))
      continue;
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      const struct rlimit no_core = {0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      ::signal(sig, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      DiskFileSystem disk;
      StagedFiles files(disk, {(dir / "a.lst").string(), (dir / "a.bin").string()}, Unnamed::Never);
      remove_temporaries_on_signal();
      if (!write_to(files, (dir / "a.lst").string(), "x") ||
          !write_to(files, (dir / "a.bin").string(), "y"))
        _exit(1);
      if (write(ready[1], "r", 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    EXPECT_EQ(hidden_entries(dir).size(), 2u);
    kill(pid, sig);
    int status;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(dir.entries(), Strings{});
  }
}

}  // namespace
}  // namespace orvik::test
