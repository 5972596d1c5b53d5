// Output lost on the way to a file is never reported as "Normales Ende": a
// failed write, flush or close of the list file, the BIN file, mem.mem or
// mem.sch stops the run with site 41 when the run closes that file, and the
// files completed before stay as they are.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "e2e_support.hpp"
#include "io.hpp"
#include "orvik.hpp"
#include "support.hpp"

namespace orvik::test {
namespace {

// A two-line program and everything it makes, worked out by hand.
const std::string kSource =
    "start:  add 1,2,3\n"
    "        dc.w $1234\n";
const std::string kListed =
    "00000000: 00000000: 0001 0002 0003      start:  add 1,2,3\n"
    "00000003: 00000003: 1234                        dc.w $1234\n";
const std::string kList = kListed + "\n\nstart.......... 00000000";
const std::string kBin = std::string("\x00\x01\x00\x02\x00\x03\x12\x34", 8);
const std::string kMem = "@0000\r\n0001\r\n0002\r\n0003\r\n1234\r\n";
const std::string kTemplate = "a?0000b\n";
const std::string kSch = "a" + std::string(63, '0') + "5" + "b\n";

const std::string kLost = message_line(41, "Datei konnte nicht geschrieben werden", 3);
const std::string kPasses = "\n Pass 1\n Pass 2\n";

// A dialogue in memory of `source`, with the template of kTemplate.
MemRun held_run(const std::string& source) {
  MemRun r(source);
  r.fs.files["mem.org"] = kTemplate;
  return r;
}

const char* const kOutputs[4] = {"t.lst", "t.bin", "mem.mem", "mem.sch"};

TEST(WriteError, UndisturbedRunMakesTheHandWorkedFiles) {
  MemRun r = held_run(kSource);
  r.run();
  EXPECT_EQ(r.tail(), kPasses + message_line(0, "Normales Ende", 3));
  EXPECT_EQ(r.file("t.lst"), kList);
  EXPECT_EQ(r.file("t.bin"), kBin);
  EXPECT_EQ(r.file("mem.mem"), kMem);
  EXPECT_EQ(r.file("mem.sch"), kSch);
}

// For each file and each way of losing output: the run stops with site 41 at
// the end of the source, the file holds what reached it, the files closed
// before it are complete, and the files after it are never made.
TEST(WriteError, LostOutputStopsWithSite41WhenTheFileIsClosed) {
  const std::string full[4] = {kList, kBin, kMem, kSch};
  enum How { kAtFirstByte, kInTheMiddle, kAtClose };
  for (int f = 0; f < 4; ++f) {
    for (How how : {kAtFirstByte, kInTheMiddle, kAtClose}) {
      SCOPED_TRACE(std::string(kOutputs[f]) + " " +
                   (how == kAtFirstByte   ? "first byte"
                    : how == kInTheMiddle ? "middle"
                                          : "close"));
      MemRun r = held_run(kSource);
      std::size_t kept = full[f].size();
      if (how == kAtClose) {
        r.fs.fail_close.insert(kOutputs[f]);
      } else {
        kept = how == kAtFirstByte ? 0 : full[f].size() / 2;
        r.fs.fail_at[kOutputs[f]] = kept;
      }
      r.run();
      EXPECT_EQ(r.tail(), kPasses + kLost);
      EXPECT_EQ(r.result.site, 41);
      EXPECT_EQ(r.result.message, 37);
      EXPECT_EQ(r.result.line, 3);
      EXPECT_EQ(r.file(kOutputs[f]), full[f].substr(0, kept));

      // The symbol dump is written after the BIN file is closed, so a lost
      // BIN file leaves the list file without it.
      const std::string list = f == 1 ? kListed : kList;
      if (f != 0) {
        EXPECT_EQ(r.file("t.lst"), list);
      }
      if (f != 1) {
        EXPECT_EQ(r.file("t.bin"), kBin);
      }
      if (f > 2) {
        EXPECT_EQ(r.file("mem.mem"), kMem);
      }
      for (int later = std::max(f + 1, 2); later < 4; ++later) {
        EXPECT_FALSE(r.fs.has(kOutputs[later]));
      }
      // The run leaves nothing open behind it: ending the assembler changes
      // no file.
      const std::map<std::string, std::string> at_return = r.fs.files;
      r.as.reset();
      EXPECT_EQ(at_return, r.fs.files) << "a file was still open when the run returned";
    }
  }
}

// A write that fails long before the file is closed (a buffer drained in the
// middle of pass 2) does not stop the run there: it goes on to the end of the
// source and reports the loss when it closes the file.
TEST(WriteError, EarlyLossIsReportedAtTheClose) {
  std::string source;
  for (int i = 0; i < 200; ++i) source += " dc.w 1,2,3\n";
  MemRun r = held_run(source);
  r.fs.fail_at["t.lst"] = 100;
  r.run();
  EXPECT_EQ(r.tail(), kPasses + message_line(41, "Datei konnte nicht geschrieben werden", 201));
  EXPECT_EQ(r.file("t.lst").size(), 100u);
  EXPECT_EQ(r.file("t.bin").size(), 1200u);
  EXPECT_FALSE(r.fs.has("mem.mem"));
}

// After another error, ende closes the files without looking: the message is
// the error's, not site 41.
TEST(WriteError, ClosingAfterAnotherErrorChecksNothing) {
  struct Case {
    const char* source;
    const char* file;
    bool at_close;
    int site;
    const char* text;
    int line;
  };
  const Case cases[] = {
      {"  dc.w 1\n  add 1,2,$8000\n", "t.lst", false, 69, "Kein Wert", 2},
      {"  dc.w 1\n  add 1,2,$8000\n", "t.bin", true, 69, "Kein Wert", 2},
      {"  dc.w 1\n  dc.w never\n", "t.lst", true, 57, "Label nicht gefunden", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + c.file);
    MemRun r = held_run(c.source);
    if (c.at_close)
      r.fs.fail_close.insert(c.file);
    else
      r.fs.fail_at[c.file] = 0;
    r.run();
    EXPECT_EQ(r.result.site, c.site);
    EXPECT_TRUE(r.tail().ends_with(message_line(c.site, c.text, c.line)));
    EXPECT_FALSE(r.fs.has("mem.mem"));
  }
}

// A stop in hexout after mem.mem is complete leaves mem.mem as it is, and a
// write fault on a file the run never reaches changes nothing.
TEST(WriteError, FaultOnAFileNeverWrittenIsHarmless) {
  MemRun r = held_run(kSource);
  r.fs.files.erase("mem.org");
  r.fs.fail_close.insert("mem.sch");
  r.run();
  EXPECT_EQ(r.tail(), kPasses + message_line(82, "MEM.ORG konnte nicht geoeffnet werden", 3));
  EXPECT_EQ(r.file("mem.mem"), kMem);
  EXPECT_FALSE(r.fs.has("mem.sch"));
}

// On disk, as a user meets it: one output file is a symbolic link to
// /dev/full, which takes no byte.
class FullDisk : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    dir_.write("prog.mac", kSource);
    dir_.write("mem.org", kTemplate);
    std::filesystem::create_symlink("/dev/full", dir_ / GetParam());
  }
  // The files each case leaves complete, and those it must not make.
  void check_files() const {
    const std::string f = GetParam();
    if (f != "prog.lst") {
      EXPECT_EQ(dir_.read("prog.lst"), f == "prog.bin" ? kListed : kList);
    }
    if (f != "prog.bin") {
      EXPECT_EQ(dir_.read("prog.bin"), kBin);
    }
    if (f == "mem.sch") {
      EXPECT_EQ(dir_.read("mem.mem"), kMem);
    }
    if (f != "mem.sch") {
      EXPECT_FALSE(dir_.exists("mem.sch"));
    }
    if (f == "prog.bin" || f == "prog.lst") {
      EXPECT_FALSE(dir_.exists("mem.mem"));
    }
  }
  // The command line keeps only the list file of a failed run, and only
  // when every write to it succeeded; nothing else is put in place.
  void check_command_line_files() const {
    const std::string f = GetParam();
    std::vector<std::string> left = {"mem.org", "prog.mac", f};
    if (f != "prog.lst") {
      EXPECT_EQ(dir_.read("prog.lst"), f == "prog.bin" ? kListed : kList);
      left.push_back("prog.lst");
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(dir_.entries(), left);
  }
  TempDir dir_;
};

TEST_P(FullDisk, DialogueReportsTheLossAndExitsZero) {
  ProcResult p = run_orvik(dir_, {}, "prog\n");
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.out, banner_and_prompt() + kPasses + kLost);
  EXPECT_EQ(p.err, "");
  check_files();
}

TEST_P(FullDisk, CommandLineExitsOneWithItsDiagnostic) {
  ProcResult p = run_orvik(dir_, {"prog"}, "");
  EXPECT_EQ(p.status, 1);
  EXPECT_TRUE(p.out.ends_with(kLost)) << p.out;
  // The file and the reason, in place of the source line.
  EXPECT_EQ(p.err,
            std::string("orvik: cannot write '") + GetParam() + "': No space left on device\n");
  check_command_line_files();
}

INSTANTIATE_TEST_SUITE_P(EachOutput, FullDisk,
                         ::testing::Values("prog.bin", "prog.lst", "mem.mem", "mem.sch"),
                         [](const auto& p) {
                           std::string n = p.param;
                           for (char& ch : n)
                             if (ch == '.') ch = '_';
                           return n;
                         });

}  // namespace
}  // namespace orvik::test
