// The real program in a build: a pipe or a device as the BIN file, quiet
// runs, dependency files read by make, and a standard output that cannot be
// written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_support.hpp"
#include "e2e_support.hpp"
#include "help.hpp"
#include "support.hpp"

namespace orvik::test {
namespace {

using Strings = std::vector<std::string>;

const char kSource[] = "start:  dc.w $1234, 5\n        dc.b 'AB'\n        br start\n";
const char kTemplate[] = "bit 0: ?0000\nbit 15: ?0015\n";

std::string example(const std::string& name) {
  return read_file(std::string(ORVIK_SOURCE_DIR) + "/examples/" + name);
}

// The files of a plain run of kSource with `args` (and "p"), for comparison.
struct Plain {
  TempDir dir;
  explicit Plain(Strings args) {
    dir.write("p.mac", kSource);
    dir.write("mem.org", kTemplate);
    args.push_back("p");
    const ProcResult r = run_orvik(dir, args, "");
    EXPECT_EQ(r.status, 0) << r.err;
  }
  std::string operator[](const std::string& name) const { return dir.read(name); }
};

// The shell's quoting of a word.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A command's standard output through a pipe, and its exit status.
std::pair<std::string, int> piped(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return {"", -1};
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = pclose(p);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// A BIN file that is a pipe streams and ends; the memory image, the filled
// template and the format files are made from the words the run holds, and
// the list and format files are named from FILE.
TEST(CommandLineBuild, ABinFileThatIsAPipe) {
  const Plain plain({"-f", "mif,sym"});
  TempDir dir;
  dir.write("p.mac", kSource);
  dir.write("mem.org", kTemplate);
  ASSERT_EQ(mkfifo((dir / "out.bin").c_str(), 0644), 0);
  std::string streamed;
  std::thread reader([&] {
    std::ifstream fifo(dir / "out.bin", std::ios::binary);
    std::ostringstream s;
    s << fifo.rdbuf();
    streamed = s.str();
  });
  const ProcResult r = run_orvik(dir, {"-o", "out.bin", "-f", "mif,sym", "p"}, "");
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(streamed, plain["p.bin"]);
  for (const char* f : {"p.lst", "mem.mem", "mem.sch", "p.mif", "p.sym"})
    EXPECT_EQ(dir.read(f), plain[f]) << f;
  EXPECT_EQ(dir.entries(), (Strings{"mem.mem", "mem.org", "mem.sch", "out.bin", "p.lst", "p.mac",
                                    "p.mif", "p.sym"}));

  // Standard output as the BIN file, read through a pipe: the run ends, and
  // the pipe holds the BIN file alone.
  const auto [out, status] = piped("cd " + quoted(dir.path().string()) + " && " +
                                   quoted(ORVIK_BINARY) + " -q -o /dev/stdout --no-template p");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, plain["p.bin"]);
}

// A link to /dev/null as the BIN file: a correct image, and no file named
// after the link's target.
TEST(CommandLineBuild, ABinFileThatLeadsToADevice) {
  const Plain plain({"-f", "mif"});
  TempDir dir;
  dir.write("p.mac", kSource);
  dir.write("mem.org", kTemplate);
  std::filesystem::create_symlink("/dev/null", dir / "null.bin");
  const ProcResult r = run_orvik(dir, {"-o", "null.bin", "-f", "mif", "-MD", "p"}, "");
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* f : {"p.lst", "mem.mem", "mem.sch", "p.mif"})
    EXPECT_EQ(dir.read(f), plain[f]) << f;
  // The BIN file is no file that make could see: it is no target.
  EXPECT_EQ(dir.read("p.d"), "p.lst mem.mem mem.sch p.mif: p.mac mem.org\n");
  EXPECT_EQ(dir.entries(), (Strings{"mem.mem", "mem.org", "mem.sch", "null.bin", "p.d", "p.lst",
                                    "p.mac", "p.mif"}));
  for (const char* f : {"/dev/null.lst", "/dev/null.mif", "/dev/null.d"})
    EXPECT_FALSE(std::filesystem::exists(f)) << f;
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// -q: nothing on standard output, the diagnostic once on standard error.
TEST(CommandLineBuild, QuietRuns) {
  struct Case {
    std::string source;
    bool templ;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {kSource, true, 0, ""},
      {kSource, false, 0, "orvik: note: mem.org not found, mem.sch not written\n"},
      {"        dc.w 1\n        br nowhere\n", true, 1,
       "p.mac:2:12: error: Label nicht gefunden [57]\np.mac:2:12: note: " +
           explain_site(57, "nowhere") + "\n"},
      {"        dc.w 1\n        even 300\n", true, 0,
       "p.mac: warning: words 256-299 are in no placeholder of 'mem.org'\n"},
      {kSource, true, 1, "orvik: cannot create 'no/p.lst': No such file or directory\n"},
  };
  for (const char* quiet : {"-q", "--quiet"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(quiet + (" " + c.err));
      TempDir loud, dir;
      for (const TempDir* d : {&loud, &dir}) {
        d->write("p.mac", c.source);
        if (c.templ) d->write("mem.org", kTemplate);
      }
      Strings args = {"p"};
      if (c.err.find("no/p.lst") != std::string::npos) args.insert(args.begin(), "--list=no/p.lst");
      const ProcResult l = run_orvik(loud, args, "");
      args.insert(args.begin(), quiet);
      const ProcResult r = run_orvik(dir, args, "");
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.err);
      EXPECT_NE(l.out, "");
      EXPECT_EQ(l.err, c.err);
      EXPECT_EQ(dir.entries(), loud.entries());
      for (const std::string& f : loud.entries()) EXPECT_EQ(dir.read(f), loud.read(f)) << f;
    }
  }
}

// The rule of a dependency file: every output put in place (the BIN file
// first), the source and the template when the fill is made, names escaped
// for make.
TEST(CommandLineBuild, DependencyFiles) {
  struct Case {
    Strings args;
    bool templ;  // a mem.org in the directory
    std::string file;
    std::string rule;
  };
  const Case cases[] = {
      {{"-MD", "p"}, true, "p.d", "p.bin p.lst mem.mem mem.sch: p.mac mem.org\n"},
      {{"-MD", "-MP", "p"},
       true,
       "p.d",
       "p.bin p.lst mem.mem mem.sch: p.mac mem.org\n\nmem.org:\n"},
      // Without mem.org there is no fill, and the template is no prerequisite.
      {{"-MD", "-MP", "p"}, false, "p.d", "p.bin p.lst mem.mem: p.mac\n"},
      {{"-MF", "deps/p.dep", "--no-template", "p"},
       true,
       "deps/p.dep",
       "p.bin p.lst mem.mem: p.mac\n"},
      {{"-MFp.dep", "-MD", "--no-template", "p"}, true, "p.dep", "p.bin p.lst mem.mem: p.mac\n"},
      {{"-MD", "-MP", "-o", "out/x.img", "-f", "sym,mif", "--image=m.mem", "--template=t.org",
        "--filled=f.sch", "p"},
       false,
       "out/x.d",
       "out/x.img out/x.lst m.mem f.sch out/x.mif out/x.sym: p.mac t.org\n\nt.org:\n"},
      {{"-MD", "--template=my t#1$.org", "--filled=my #$.sch", "-o", "my p.bin", "p"},
       false,
       "my p.d",
       "my\\ p.bin my\\ p.lst mem.mem my\\ \\#$$.sch: p.mac my\\ t\\#1$$.org\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    TempDir dir;
    dir.write("p.mac", kSource);
    if (c.templ) dir.write("mem.org", kTemplate);
    dir.write("t.org", kTemplate);
    dir.write("my t#1$.org", kTemplate);
    std::filesystem::create_directories(dir / "deps");
    std::filesystem::create_directories(dir / "out");
    const ProcResult r = run_orvik(dir, c.args, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read(c.file), c.rule);
  }

  // A failed run writes none and leaves the older one.
  TempDir dir;
  dir.write("p.mac", "        br nowhere\n");
  dir.write("p.d", "older");
  const ProcResult r = run_orvik(dir, {"-MD", "--no-template", "p"}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.read("p.d"), "older");
  EXPECT_EQ(hidden_entries(dir), Strings{});
}

// A real makefile that includes the dependency file rebuilds when the
// template changes, and only then.
TEST(CommandLineBuild, MakeRebuildsWhenTheTemplateChanges) {
  if (std::system("command -v make >/dev/null 2>&1") != 0) {
    if (std::getenv("CI")) FAIL() << "make is not installed (CI is set, so this is no skip)";
    GTEST_SKIP() << "make is not installed";
  }
  TempDir dir;
  dir.write("blink.mac", example("blink.mac"));
  dir.write("ram.org", "?0000\n");
  dir.write("Makefile", "blink.bin: blink.mac\n\t" + quoted(ORVIK_BINARY) +
                            " -q -MD -MP --template=ram.org --filled=ram.vhd blink\n"
                            "-include blink.d\n");
  const std::string make = "make -s -C " + quoted(dir.path().string());
  ASSERT_EQ(std::system((make + " >/dev/null").c_str()), 0);
  EXPECT_EQ(dir.read("blink.d"),
            "blink.bin blink.lst mem.mem ram.vhd: blink.mac ram.org\n\nram.org:\n");
  const std::string first = dir.read("ram.vhd");
  // Up to date: make -q says so.
  EXPECT_EQ(std::system((make + " -q").c_str()), 0);
  // A newer template: out of date, and the rebuild fills the new one.
  dir.write("ram.org", "?0000 ?0001\n");
  // (The outputs' times set back, so that the change is newer than them.)
  const auto now = std::filesystem::file_time_type::clock::now();
  for (const char* f : {"blink.mac", "blink.bin", "blink.lst", "mem.mem", "ram.vhd"})
    std::filesystem::last_write_time(dir / f, now - std::chrono::seconds(10));
  std::filesystem::last_write_time(dir / "ram.org", now - std::chrono::seconds(5));
  EXPECT_NE(std::system((make + " -q").c_str()), 0);
  ASSERT_EQ(std::system((make + " >/dev/null").c_str()), 0);
  EXPECT_NE(dir.read("ram.vhd"), first);
  EXPECT_EQ(dir.read("ram.vhd").size(), 64 * 2 + 2u);
  EXPECT_EQ(std::system((make + " -q").c_str()), 0);
}

// --help and --version fail when standard output cannot take them.
TEST(CommandLineBuild, HelpAndVersionOnAFullStandardOutput) {
  TempDir dir;
  for (const auto& [option, what] :
       {std::pair{"--help", "the help text"}, std::pair{"-h", "the help text"},
        std::pair{"--version", "the version"}}) {
    const std::string command =
        quoted(ORVIK_BINARY) + " " + option + " >/dev/full 2>" + quoted((dir / "err").string());
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << option;
    EXPECT_EQ(dir.read("err"),
              std::string("orvik: cannot write ") + what + ": No space left on device\n");
  }
}

}  // namespace
}  // namespace orvik::test
