// The real program, run as a user would.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.hpp"
#include "support.hpp"

namespace orvik::test {
namespace {

using namespace std::string_literals;

const std::string kBothPasses = "\n Pass 1\n Pass 2\n";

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

// A program that refers only back, with code larger than the buffers of the
// files on disk: written ahead, it is copied from file to file.
std::string large_backward_program() {
  std::string s;
  for (int i = 0; i < 5000; ++i) {
    const std::string n = std::to_string(i);
    if (i % 10 == 0) s += "l" + n + ":";
    s += "\tdc.l " + n + ", l" + std::to_string(i - i % 10) + "*3, -" + n + ", $12345678\n";
  }
  return s;
}

// Runs that wrote ahead and runs that gave it up, in the dialogue and on the
// command line, leave no file but their outputs (the scratch files have no
// name), and the dialogue's files are those of both passes in full.
TEST(EndToEnd, WritingAheadLeavesNoStrayFiles) {
  using Strings = std::vector<std::string>;
  const Strings kAll = {"mem.mem", "mem.org", "mem.sch", "p.bin", "p.lst", "p.mac"};
  const struct {
    const char* what;
    std::string source;
    bool ahead;                      // as the run in memory goes
    Strings dialogue, command_line;  // what each leaves in the directory
  } cases[] = {
      {"written ahead", " dc.w 1\nx: br x\n", true, kAll, kAll},
      {"written ahead, larger than the buffers", large_backward_program(), true, kAll, kAll},
      {"written ahead, a forward reference kept", " br x\nx: dc.w 1\n", true, kAll, kAll},
      {"given up: an @-name referred to forward", " dc.w @x\n@x = 1\n", false, kAll, kAll},
      {"kept, then stopped in pass 2",
       " dc.w 1\n br x\nx = $8000\n",
       false,
       {"mem.org", "p.bin", "p.lst", "p.mac"},
       {"mem.org", "p.lst", "p.mac"}},
      {"given up, then stopped in pass 2",
       " dc.w 1\n br $8000\n",
       false,
       {"mem.org", "p.bin", "p.lst", "p.mac"},
       {"mem.org", "p.lst", "p.mac"}},
      {"stopped in pass 1 after output began",
       " dc.w 1\n x\n",
       false,
       {"mem.org", "p.mac"},
       {"mem.org", "p.mac"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemConsole con;
    MemFileSystem fs;
    fs.files["p.mac"] = c.source;
    fs.files["mem.org"] = "?0000\n";
    Job job;
    job.files = {"p.mac", "p.lst", "p.bin"};
    {
      MemConsole con_ahead;
      MemFileSystem fs_ahead = fs;
      EXPECT_EQ(std::make_unique<Assembler>(con_ahead, fs_ahead)->run(job).ahead, c.ahead);
    }
    job.ahead = false;
    std::make_unique<Assembler>(con, fs)->run(job);

    TempDir dialogue, command_line;
    for (const TempDir* d : {&dialogue, &command_line}) {
      d->write("p.mac", c.source);
      d->write("mem.org", "?0000\n");
    }
    const ProcResult r = run_orvik(dialogue, {}, "p\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner_and_prompt() + con.out);
    EXPECT_EQ(dialogue.entries(), c.dialogue);
    for (const std::string& name : c.dialogue) {
      EXPECT_TRUE(dialogue.read(name) == fs.files[name]) << name;
    }
    run_orvik(command_line, {"p.mac"}, "");
    EXPECT_EQ(command_line.entries(), c.command_line);
    for (const std::string& name : c.command_line) {
      EXPECT_TRUE(command_line.read(name) == dialogue.read(name)) << name;
    }
  }
}

}  // namespace
}  // namespace orvik::test
