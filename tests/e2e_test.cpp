// The real program, run as a user would.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.hpp"
#include "support.hpp"

namespace orvik::test {
namespace {

using namespace std::string_literals;

const std::string kBothPasses = "\n Pass 1\n Pass 2\n";

std::string fixture(const std::string& name) { return fixture_file("spine/" + name); }

TEST(EndToEnd, EmptySourceInTemporaryDirectory) {
  TempDir dir;
  dir.write("prog.mac", "");
  dir.write("mem.org", "");
  ProcResult r = run_orvik(dir, {}, "prog\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            banner_and_prompt() + "\n Pass 1\n Pass 2\n" + message_line(0, "Normales Ende", 1));
  EXPECT_EQ(dir.read("prog.bin"), "");
  EXPECT_EQ(dir.read("mem.mem"), "@0000\r\n");
  EXPECT_EQ(dir.read("prog.lst"), "\n");
  EXPECT_EQ(dir.read("mem.sch"), "");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"mem.mem", "mem.org", "mem.sch", "prog.bin",
                                                     "prog.lst", "prog.mac"}));
}

// A missing source: the banner, the prompt and one message line, no file
// created, exit status 0 and nothing on standard error.
TEST(EndToEnd, MissingSource) {
  TempDir dir;
  ProcResult r = run_orvik(dir, {}, "prog\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner_and_prompt() +
                       "\n\n1 : Quelltextdatei konnte nicht geoeffnet werden in Zeile 1\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(dir.entries().empty());
}

// The prompt is on the console before the program waits for the name.
TEST(EndToEnd, PromptIsShownBeforeTheNameIsRead) {
  TempDir dir;
  dir.write("prog.mac", "");
  dir.write("mem.org", "");
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]), close(in[1]), close(out[0]), close(out[1]);
    execl(ORVIK_BINARY, ORVIK_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  std::string shown;
  char buf[4096];
  const std::string prompt = banner_and_prompt();
  while (shown.size() < prompt.size()) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;  // nothing more without input
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    shown.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(shown, prompt);
  signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(write(in[1], "prog\n", 5), 5);
  close(in[1]);
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
    shown.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(shown, prompt + kBothPasses + message_line(0, "Normales Ende", 1));
}

// The typed name gives the names of all three files.
TEST(EndToEnd, NameRules) {
  const struct {
    std::string typed;
    std::string base;
  } cases[] = {
      {"prog\n", "prog"},   {"prog.asm\nrest\n", "prog"},
      {"prog\r\n", "prog"}, {"abcdefghijk\n", "abcdefgh"},
      {"\n", ""},           {" prog\n", " prog"},
      {"prog", "prog"},     {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    TempDir dir;
    dir.write(c.base + ".mac", "list\n");
    dir.write("mem.org", "");
    ProcResult r = run_orvik(dir, {}, c.typed);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner_and_prompt() + kBothPasses + message_line(0, "Normales Ende", 2));
    EXPECT_EQ(dir.read(c.base + ".lst"), std::string(40, ' ') + "list\n\n");
    EXPECT_EQ(dir.read(c.base + ".bin"), "");
    std::vector<std::string> files = {c.base + ".bin", c.base + ".lst", c.base + ".mac",
                                      "mem.mem",       "mem.org",       "mem.sch"};
    std::sort(files.begin(), files.end());
    EXPECT_EQ(dir.entries(), files);
  }
}

// TABs, CR LF, a lone CR, comments, quoting and case folding through the
// whole program: reader.mac and its list, BIN and memory files.
TEST(EndToEnd, ReaderFixture) {
  TempDir dir;
  dir.write("reader.mac", fixture("reader.mac"));
  dir.write("mem.org", "");
  ProcResult r = run_orvik(dir, {}, "reader\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner_and_prompt() + kBothPasses + message_line(0, "Normales Ende", 6));
  EXPECT_EQ(dir.read("reader.lst"), fixture("reader.lst"));
  EXPECT_EQ(dir.read("reader.bin"), fixture("reader.bin"));
  EXPECT_EQ(dir.read("mem.mem"), fixture("reader.mem"));
  EXPECT_EQ(dir.read("mem.sch"), "");
}

// An error in pass 2 leaves the list and BIN files on disk with what was
// written before it; the exit status is still 0.
TEST(EndToEnd, PassTwoErrorKeepsWhatWasWritten) {
  TempDir dir;
  dir.write("prog.mac", "dc.w $1234\ndc.w 1,zz\n");
  dir.write("mem.org", "");
  ProcResult r = run_orvik(dir, {}, "prog\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, banner_and_prompt() + kBothPasses + message_line(57, "Label nicht gefunden", 2));
  EXPECT_EQ(dir.read("prog.lst"),
            "00000000: 00000000: 1234                dc.w $1234\n"
            "00000001: 00000001: 0001 ");
  EXPECT_EQ(dir.read("prog.bin"), "\x12\x34\x00\x01"s);
  EXPECT_FALSE(dir.exists("mem.mem"));
}

bool writable(const std::filesystem::path& p) { return access(p.c_str(), W_OK) == 0; }

const std::string kBeforePassTwo = "\n Pass 1\n";
const std::string kSite3 = message_line(3, "Listdatei konnte nicht geoeffnet werden", 2);
const std::string kSite4 = message_line(4, "BIN-Datei konnte nicht geoeffnet werden", 2);

// A directory stands under the name of the list or BIN file. Without a list
// file no BIN file is made; without a BIN file the list file stays empty.
TEST(EndToEnd, ListOrBinFileNameIsADirectory) {
  {
    TempDir dir;
    dir.write("prog.mac", "\n");
    std::filesystem::create_directory(dir / "prog.lst");
    ProcResult r = run_orvik(dir, {}, "prog\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner_and_prompt() + kBeforePassTwo + kSite3);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"prog.lst", "prog.mac"}));
  }
  {
    TempDir dir;
    dir.write("prog.mac", "\n");
    std::filesystem::create_directory(dir / "prog.bin");
    ProcResult r = run_orvik(dir, {}, "prog\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner_and_prompt() + kBeforePassTwo + kSite4);
    EXPECT_EQ(dir.read("prog.lst"), "");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"prog.bin", "prog.lst", "prog.mac"}));
  }
}

// The list or BIN file cannot be created. Each way leaves what stood in the
// way as it was: without a list file no BIN file is made, without a BIN file
// the list file stays empty. A name that leads below a regular file fails for
// every user, root included; read-only files and directories fail where file
// modes bind the user, and are left out where they do not.
TEST(EndToEnd, ListOrBinFileCannotBeCreated) {
  enum Way { kBelowAFile, kReadOnlyFile, kReadOnlyDirectory };
  for (Way way : {kBelowAFile, kReadOnlyFile, kReadOnlyDirectory}) {
    for (const std::string& name : {"prog.lst"s, "prog.bin"s}) {
      SCOPED_TRACE(name + (way == kBelowAFile     ? " below a regular file"
                           : way == kReadOnlyFile ? " read-only"
                                                  : " in a read-only directory"));
      TempDir dir;
      dir.write("prog.mac", "\n");
      std::vector<std::string> left = {"prog.mac"};
      if (way == kBelowAFile) {
        dir.write("plain", "old");
        std::filesystem::create_symlink("plain/" + name, dir / name);
        left = {"plain", name, "prog.mac"};
      } else if (way == kReadOnlyFile) {
        dir.write(name, "old");
        std::filesystem::permissions(dir / name, std::filesystem::perms::owner_read);
        if (writable(dir / name)) continue;  // file modes do not bind this user
        left = {name, "prog.mac"};
      } else {
        if (name == "prog.bin") continue;  // the list file is the first to fail
        std::filesystem::permissions(
            dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        if (writable(dir.path())) continue;
      }
      if (name == "prog.bin") left.insert(left.end() - 1, "prog.lst");
      std::sort(left.begin(), left.end());

      ProcResult r = run_orvik(dir, {}, "prog\n");
      std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out,
                banner_and_prompt() + kBeforePassTwo + (name == "prog.lst" ? kSite3 : kSite4));
      EXPECT_EQ(dir.entries(), left);
      if (way == kBelowAFile) {
        EXPECT_EQ(dir.read("plain"), "old");
      }
      if (way == kReadOnlyFile) {
        EXPECT_EQ(dir.read(name), "old");
      }
      if (name == "prog.bin") {
        EXPECT_EQ(dir.read("prog.lst"), "");
      }
    }
  }
}

}  // namespace
}  // namespace orvik::test
