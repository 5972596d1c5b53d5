// The files of a command-line run, on the real program in temporary
// directories: the options that name them, the template step, what a failed
// run leaves, links and devices, and the definitions of -D.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_support.hpp"
#include "e2e_support.hpp"
#include "help.hpp"
#include "messages.hpp"
#include "support.hpp"

namespace orvik::test {
namespace {

using Strings = std::vector<std::string>;

std::string example(const std::string& name) {
  return read_file(std::string(ORVIK_SOURCE_DIR) + "/examples/" + name);
}

std::string ends_normally(int line) {
  return "\n Pass 1\n Pass 2\n" + message_line(0, "Normales Ende", line);
}

// Every file below `dir`, as "path" relative to it, sorted.
Strings tree(const TempDir& dir) {
  Strings names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
    names.push_back(std::filesystem::relative(e.path(), dir.path()).string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CommandLineOutputs, EachOptionNamesItsFile) {
  // The files as the defaults name them...
  TempDir plain;
  plain.write("blink.mac", example("blink.mac"));
  plain.write("mem.org", example("mem.org"));
  ProcResult r = run_orvik(plain, {"-f", "mif,sym", "blink.mac"}, "");
  ASSERT_EQ(r.status, 0) << r.err;

  // ...are the same bytes under the names the options give.
  TempDir named;
  named.write("src/blink.mac", example("blink.mac"));
  named.write("tpl/ram.org", example("mem.org"));
  for (const char* d : {"out", "lists", "img", "gen"}) std::filesystem::create_directory(named / d);
  r = run_orvik(named,
                {"-o", "out/prog.img", "--list=lists/blink.txt", "--image", "img/m.mem",
                 "--template=tpl/ram.org", "--filled=gen/ram.vhd", "-f", "mif,sym", "src/blink"},
                "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, ends_normally(53));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(tree(named), (Strings{"gen", "gen/ram.vhd", "img", "img/m.mem", "lists",
                                  "lists/blink.txt", "out", "out/prog.img", "out/prog.mif",
                                  "out/prog.sym", "src", "src/blink.mac", "tpl", "tpl/ram.org"}));
  EXPECT_EQ(named.read("out/prog.img"), plain.read("blink.bin"));
  EXPECT_EQ(named.read("lists/blink.txt"), plain.read("blink.lst"));
  EXPECT_EQ(named.read("img/m.mem"), plain.read("mem.mem"));
  EXPECT_EQ(named.read("gen/ram.vhd"), plain.read("mem.sch"));
  EXPECT_EQ(named.read("out/prog.mif"), plain.read("blink.mif"));
  EXPECT_EQ(named.read("out/prog.sym"), plain.read("blink.sym"));

  // Without --list the list file goes next to the BIN file of -o.
  std::filesystem::create_directory(named / "o2");
  r = run_orvik(named, {"-o", "o2/p", "--no-template", "src/blink.mac"}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(named.read("o2/p"), plain.read("blink.bin"));
  EXPECT_EQ(named.read("o2/p.lst"), plain.read("blink.lst"));
  EXPECT_EQ(named.read("mem.mem"), plain.read("mem.mem"));
  EXPECT_FALSE(named.exists("src/blink.bin"));
}

TEST(CommandLineOutputs, TheTemplateStep) {
  TempDir dir;
  dir.write("p.mac", "        dc.w 1\n");
  dir.write("mem.sch", "older");
  const std::string note = "orvik: note: mem.org not found, mem.sch not written\n";

  // No mem.org: the fill is left out with a note, and the run succeeds.
  ProcResult r = run_orvik(dir, {"p"}, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ends_normally(2));
  EXPECT_EQ(r.err, note);
  EXPECT_EQ(dir.read("mem.mem"), "@0000\r\n0001\r\n");
  EXPECT_EQ(dir.read("mem.sch"), "older");
  // --no-template leaves it out silently.
  r = run_orvik(dir, {"--no-template", "p"}, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ends_normally(2));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("mem.sch"), "older");
  // With a mem.org, --no-template still fills nothing.
  dir.write("mem.org", "?0000");
  r = run_orvik(dir, {"--no-template", "p"}, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("mem.sch"), "older");
  r = run_orvik(dir, {"p"}, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("mem.sch"), std::string(63, '0') + "1");
  std::filesystem::remove(dir / "mem.org");

  // A template asked for that cannot be opened stops the run before the
  // first pass, and so does a mem.org that exists but cannot be opened (a
  // link that leads nowhere).
  dir.write("mem.mem", "older");
  std::filesystem::create_symlink("nowhere", dir / "dangling.org");
  const std::string stop = "': No such file or directory\n";
  for (const auto& [args, templ] :
       {std::pair{Strings{"--template=none.org", "p"}, "none.org"},
        std::pair{Strings{"--filled=f.sch", "p"}, "mem.org"},
        std::pair{Strings{"--template=dangling.org", "p"}, "dangling.org"}}) {
    r = run_orvik(dir, args, "");
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("orvik: cannot open template '") + templ + stop);
    EXPECT_EQ(dir.read("mem.mem"), "older");
    EXPECT_FALSE(dir.exists("f.sch"));
  }
  std::filesystem::rename(dir / "dangling.org", dir / "mem.org");
  r = run_orvik(dir, {"p"}, "");
  EXPECT_EQ(r.err, "orvik: cannot open template 'mem.org" + stop);
  EXPECT_EQ(dir.entries(), (Strings{"mem.mem", "mem.org", "mem.sch", "p.bin", "p.lst", "p.mac"}));
}

// A run that fails leaves no new BIN file, memory image, filled template or
// format file, and the older files of those names as they were. The list
// file of a failure in or after pass 2 is kept: it shows where the run
// stopped.
TEST(CommandLineOutputs, AFailedRunLeavesTheOlderFiles) {
  const Strings outputs = {"p.bin", "mem.mem", "mem.sch", "p.mif", "p.sym"};
  struct Case {
    const char* what;
    std::string source;
    Strings args;
    int status;
    bool list_kept;
  };
  const Case cases[] = {
      {"pass 1", "x: dc.w 1\nx: dc.w 2\n", {}, 1, false},
      {"pass 2", "        dc.w 1,2,3,4\n        br nowhere\n", {}, 1, true},
      {"after pass 2", "        dc.w 1\n", {"--filled=no/f.sch"}, 1, true},
      {"a template that cannot be opened", "        dc.w 1\n", {"--template=none.org"}, 1, false},
      {"longer than the depth", "        dc.w 1,2\n", {"--depth=1"}, 2, false},
      // p.coe leads to a device that takes no byte: the format files fail.
      {"a format file", "        dc.w 1\n", {"-f", "coe"}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("p.mac", c.source);
    dir.write("mem.org", "?0000\n");
    dir.write("p.lst", "older list");
    for (const std::string& f : outputs) dir.write(f, "older " + f);
    std::filesystem::create_symlink("/dev/full", dir / "p.coe");
    Strings args = c.args;
    for (const char* a : {"-f", "mif,sym", "p"}) args.push_back(a);
    ProcResult r = run_orvik(dir, args, "");
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& f : outputs) EXPECT_EQ(dir.read(f), "older " + f) << f;
    if (c.list_kept) {
      // The list file the dialogue writes for the same source.
      TempDir dialogue;
      dialogue.write("p.mac", c.source);
      dialogue.write("mem.org", "?0000\n");
      run_orvik(dialogue, {}, "p\n");
      EXPECT_EQ(dir.read("p.lst"), dialogue.read("p.lst"));
    } else {
      EXPECT_EQ(dir.read("p.lst"), "older list");
    }
    EXPECT_EQ(hidden_entries(dir), Strings{});
  }
}

// An output that cannot be made stops the run as the file itself would:
// list file, BIN file, memory image, filled template. Standard error names
// the file and the reason; the console keeps the dialogue's message line.
TEST(CommandLineOutputs, AnOutputThatCannotBeMadeStopsTheRun) {
  struct Case {
    Strings args;
    int site;
    int message;
    std::string file;
  };
  const Case cases[] = {
      {{"--list=no/p.lst", "p"}, 3, 32, "no/p.lst"},
      {{"-o", "no/p.bin", "--list=p.lst", "p"}, 4, 33, "no/p.bin"},
      {{"--image=no/m.mem", "p"}, 81, 34, "no/m.mem"},
      {{"--filled=no/m.sch", "p"}, 83, 36, "no/m.sch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    TempDir dir;
    dir.write("p.mac", "        dc.w 1\n");
    dir.write("mem.org", "");
    ProcResult r = run_orvik(dir, c.args, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "orvik: cannot create '" + c.file + "': No such file or directory\n");
    EXPECT_TRUE(r.out.ends_with(message_line(c.site, meld[c.message], 2))) << r.out;
    // Nothing but the list file, when it was made and written.
    Strings left = {"mem.org", "p.mac"};
    if (c.site != 3) left.push_back("p.lst");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(dir.entries(), left);
  }
}

TEST(CommandLineOutputs, LinksDevicesAndPermissions) {
  TempDir dir;
  dir.write("p.mac", "        dc.w $1234\n");
  dir.write("real/target.bin", "older");
  std::filesystem::create_symlink("real/target.bin", dir / "p.bin");
  // A link to a file that does not exist yet: it is made where the link leads.
  std::filesystem::create_symlink("real/new.mem", dir / "mem.mem");
  dir.write("mem.sch", "older");
  chmod((dir / "mem.sch").c_str(), 0600);
  const mode_t umask_before = umask(027);
  ProcResult r = run_orvik(dir, {"--template=/dev/null", "p"}, "");
  umask(umask_before);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "p.bin"));
  EXPECT_EQ(dir.read("real/target.bin"), "\x12\x34");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "mem.mem"));
  EXPECT_EQ(dir.read("real/new.mem"), "@0000\r\n1234\r\n");
  EXPECT_EQ(dir.read("mem.sch"), "");
  // Every file written gets the permissions of a new file.
  for (const char* f : {"real/target.bin", "real/new.mem", "mem.sch", "p.lst"}) {
    struct stat st;
    ASSERT_EQ(stat((dir / f).c_str(), &st), 0) << f;
    EXPECT_EQ(st.st_mode & 0777, 0640u) << f;
  }
  EXPECT_EQ(hidden_entries(dir), Strings{});
  EXPECT_EQ(hidden_entries(dir, "real"), Strings{});

  // Devices are written directly; their names need not differ.
  r = run_orvik(dir,
                {"-o", "/dev/null", "--list=/dev/null", "--image=/dev/null", "--filled=/dev/null",
                 "--template=/dev/null", "p"},
                "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("real/target.bin"), "\x12\x34");
}

// -D NAME=VALUE assembles the variant that the line "NAME == VALUE" before
// the first line gives, but on no line of its own.
TEST(CommandLineOutputs, DefinitionsGiveTheVariantOfTheWrittenLine) {
  std::string source = example("blink.mac");
  const std::string slow_line =
      "slow    ==      1               ; 0: a short delay, for simulation\n";
  const std::size_t at = source.find(slow_line);
  ASSERT_NE(at, std::string::npos);
  source.erase(at, slow_line.size());  // 51 lines: slow is left undefined

  for (const char* value : {"0", "1", "$10", "-1"}) {
    SCOPED_TRACE(value);
    TempDir defined, written;
    defined.write("p.mac", source);
    written.write("p.mac", std::string("slow == ") + value + "\n" + source);
    ProcResult d = run_orvik(defined, {"-D", std::string("SLOW=") + value, "-f", "sym", "p"}, "");
    ProcResult w = run_orvik(written, {"-f", "sym", "p"}, "");
    ASSERT_EQ(d.status, 0) << d.err;
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_EQ(d.out, ends_normally(52));
    EXPECT_EQ(w.out, ends_normally(53));
    for (const char* f : {"p.bin", "mem.mem", "p.sym"})
      EXPECT_EQ(defined.read(f), written.read(f)) << f;
    // The list file lacks only the echo of the written line; the symbol
    // dump shows slow first in both.
    EXPECT_EQ(std::string(40, ' ') + "slow == " + value + "\n" + defined.read("p.lst"),
              written.read("p.lst"));
    EXPECT_NE(defined.read("p.lst").find("\n\nslow........... "), std::string::npos);
  }
  // -D slow gives 1, the value the example has.
  TempDir dir;
  dir.write("p.mac", source);
  ProcResult r = run_orvik(dir, {"-Dslow", "p"}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("p.bin"), fixture_file("blink/blink.bin"));

  // A line of the source that defines the name again stops as any second
  // definition does, on its own line.
  dir.write("p.mac", example("blink.mac"));
  // A note says where the first definition comes from.
  for (const auto& [arg, line, name] :
       {std::tuple{"-Dslow=0", 10, "slow"}, std::tuple{"-Dstart", 13, "start"}}) {
    r = run_orvik(dir, {arg, "p"}, "");
    EXPECT_EQ(r.status, 1);
    const std::string where = "p.mac:" + std::to_string(line) + ":1: ";
    EXPECT_EQ(r.err, where + "error: Label doppelt definiert [75]\n" + where +
                         "note: " + explain_site(75, name) + "\n" + where +
                         "note: the first definition comes from -D\n");
  }
  // Line numbers of messages are the source's own.
  dir.write("p.mac", "        dc.w x\n        br nowhere\n");
  r = run_orvik(dir, {"-Dx=5", "p"}, "");
  EXPECT_EQ(r.err, "p.mac:2:12: error: Label nicht gefunden [57]\np.mac:2:12: note: " +
                       explain_site(57, "nowhere") + "\n");
}

}  // namespace
}  // namespace orvik::test
