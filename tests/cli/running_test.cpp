// The real program while it runs: interrupted by a signal in the middle of a
// long run, a file in the way of its last step, and many runs at once in one
// directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli_support.hpp"
#include "e2e_support.hpp"
#include "support.hpp"

namespace orvik::test {
namespace {

using Strings = std::vector<std::string>;

// A program of 2^31 words: its BIN file would take 4 GiB and its list file
// far more, so the run is still writing them when the signal comes.
const char kLong[] = "        dc.w 1\n        even $7fffffff\n";

// A signal in the middle of a large run, SIGKILL among them, leaves no file
// but the older outputs, as they were, and ends the run by that signal.
TEST(CommandLineSignals, AnInterruptedRunLeavesNothingNew) {
  const Strings older = {"p.bin", "p.lst", "mem.mem", "mem.sch", "p.mif"};
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXFSZ,
                  SIGXCPU, SIGVTALRM, SIGPROF, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    dir.write("p.mac", kLong);
    dir.write("mem.org", "?0000");
    for (const std::string& f : older) dir.write(f, "older " + f);
    Running run(dir.path(), {"-f", "mif", "p"});
    ASSERT_TRUE(wait_for_output(run.pid(), dir.path(), 1 << 20));
    run.send(sig);
    const int status = run.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    for (const std::string& f : older) EXPECT_EQ(dir.read(f), "older " + f) << f;
    EXPECT_EQ(dir.entries(),
              (Strings{"mem.mem", "mem.org", "mem.sch", "p.bin", "p.lst", "p.mac", "p.mif"}));
  }
}

// A run that goes past `ulimit -f` ends by SIGXFSZ, and leaves nothing new.
TEST(CommandLineSignals, ARunPastTheFileSizeLimitLeavesNothingNew) {
  TempDir dir;
  dir.write("p.mac", kLong);
  dir.write("p.bin", "older");
  Running run(dir.path(), {"--no-template", "p"}, 1 << 20);
  const int status = run.wait();
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(dir.entries(), (Strings{"p.bin", "p.mac"}));
  EXPECT_EQ(dir.read("p.bin"), "older");
}

// The list file is put in place first; when that fails (a directory took
// its name while the run went on), nothing after it is put in place.
TEST(CommandLineSignals, ARenameThatFailsEndsTheRunWithStatusOne) {
  TempDir dir;
  // 2^26 words and no listing: a BIN file of 128 MiB, a short list file.
  dir.write("p.mac", "        nolist\n        dc.w 1\n        even $4000000\n");
  dir.write("mem.mem", "older");
  Running run(dir.path(), {"--no-template", "p"});
  ASSERT_TRUE(wait_for_output(run.pid(), dir.path(), 1));
  dir.write("p.lst/in the way", "");
  ProcResult r = run.result();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "\n Pass 1\n Pass 2\n" + message_line(0, "Normales Ende", 4));
  EXPECT_EQ(r.err,
            "p.mac: warning: the program has 67108864 words; the memory image keeps the first "
            "32768\norvik: 'p.lst' cannot be written\n");
  EXPECT_EQ(dir.read("mem.mem"), "older");
  EXPECT_EQ(dir.entries(), (Strings{"mem.mem", "p.lst", "p.mac"}));
}

// Program i of the parallel runs: a few words of its own and 4096 words of
// filling, so that the runs overlap.
std::string program(int i) {
  return "start:  dc.w " + std::to_string(i) + "," + std::to_string(i * 257) +
         "\n        even 4096," + std::to_string(i) + "\n        br start\n";
}

std::string name_of(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "p%02d", i);
  return name;
}

TEST(CommandLineSignals, SixteenRunsInOneDirectoryEachMakeTheirOwnFiles) {
  constexpr int kRuns = 16;
  const std::string templ = "a ?0000 b ?0015 c ?1500\n";
  // Each program alone, in a directory of its own.
  std::vector<std::unique_ptr<TempDir>> alone;
  for (int i = 0; i < kRuns; ++i) {
    alone.push_back(std::make_unique<TempDir>());
    alone.back()->write("p.mac", program(i));
    alone.back()->write("mem.org", templ);
    ProcResult r = run_orvik(*alone.back(), {"-f", "mif,sym", "p"}, "");
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const Strings made = {".bin", ".lst", ".mif", ".sym", ".mem", ".sch"};
  auto own = [&](int i, const std::string& ext) {
    const std::string f = ext == ".mem" ? "mem.mem" : ext == ".sch" ? "mem.sch" : "p" + ext;
    return alone[i]->read(f);
  };

  // All at once in one directory, each with its own memory image and filled
  // template, and the same template.
  TempDir dir;
  dir.write("mem.org", templ);
  Strings expected = {"mem.org"};
  for (int i = 0; i < kRuns; ++i) {
    dir.write(name_of(i) + ".mac", program(i));
    expected.push_back(name_of(i) + ".mac");
    for (const std::string& ext : made) expected.push_back(name_of(i) + ext);
  }
  std::sort(expected.begin(), expected.end());
  for (int round = 0; round < 3; ++round) {
    std::vector<std::unique_ptr<Running>> runs;
    for (int i = 0; i < kRuns; ++i) {
      const std::string n = name_of(i);
      runs.push_back(std::make_unique<Running>(
          dir.path(),
          Strings{"--image=" + n + ".mem", "--filled=" + n + ".sch", "-f", "mif,sym", n}));
    }
    for (auto& r : runs) {
      ProcResult p = r->result();
      EXPECT_EQ(p.status, 0) << p.err;
    }
    EXPECT_EQ(dir.entries(), expected);
    for (int i = 0; i < kRuns; ++i)
      for (const std::string& ext : made)
        EXPECT_EQ(dir.read(name_of(i) + ext), own(i, ext)) << name_of(i) + ext;
  }

  // All at once with the same memory image and filled template: each is the
  // whole file of one of the runs, never a mix.
  std::set<std::string> images, fills;
  for (int i = 0; i < kRuns; ++i) {
    images.insert(own(i, ".mem"));
    fills.insert(own(i, ".sch"));
  }
  for (int round = 0; round < 3; ++round) {
    std::vector<std::unique_ptr<Running>> runs;
    for (int i = 0; i < kRuns; ++i)
      runs.push_back(std::make_unique<Running>(dir.path(), Strings{name_of(i)}));
    for (auto& r : runs) EXPECT_EQ(r->result().status, 0);
    EXPECT_EQ(images.count(dir.read("mem.mem")), 1u);
    EXPECT_EQ(fills.count(dir.read("mem.sch")), 1u);
    EXPECT_EQ(hidden_entries(dir), Strings{});
    for (int i = 0; i < kRuns; ++i) EXPECT_EQ(dir.read(name_of(i) + ".bin"), own(i, ".bin"));
  }
}

}  // namespace
}  // namespace orvik::test
