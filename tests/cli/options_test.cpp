// The options that name the files and define symbols, the names they give,
// and every bad form of them, refused by the real program before it writes
// anything.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "cli.hpp"
#include "e2e_support.hpp"

namespace orvik::test {
namespace {

using Strings = std::vector<std::string>;

// The arguments as a shell shows them, for the trace of a case.
std::string joined(const Strings& args) {
  std::string s;
  for (const std::string& a : args) {
    if (s.size() > 60) return s + " ...";
    s += (s.empty() ? "" : " ") + a;
  }
  return s;
}

TEST(CommandLineOptions, FileOptionsAndDefinitions) {
  struct Case {
    Strings args;
    std::optional<std::string> bin, list, image, templ, filled;
    bool no_template;
    std::vector<std::pair<std::string, int32_t>> definitions;
  };
  // One case a line.
  // clang-format off
  const Case cases[] = {
      {{"-o", "out/p.img", "p"}, "out/p.img", {}, {}, {}, {}, false, {}},
      {{"-oout.bin", "p"}, "out.bin", {}, {}, {}, {}, false, {}},
      // The last of an option given twice counts; a "=" after -o is part of the name.
      {{"-o", "a", "p", "-o=b"}, "=b", {}, {}, {}, {}, false, {}},
      {{"--list=x.lst", "--image", "m.mem", "--template=t.vhd", "--filled", "f.vhd", "p"},
       {}, "x.lst", "m.mem", "t.vhd", "f.vhd", false, {}},
      {{"--list", "--image", "p"}, {}, "--image", {}, {}, {}, false, {}},
      {{"p", "--no-template", "--image=-x"}, {}, {}, "-x", {}, {}, true, {}},
      {{"-D", "Slow", "-DFAST=$fF", "-D", "n=-1", "-Dk=%101", "-D#a@_9=0", "p"},
       {}, {}, {}, {}, {}, false,
       {{"slow", 1}, {"fast", 255}, {"n", -1}, {"k", 5}, {"#a@_9", 0}}},
      {{"-Dx=4294967295", "-Dy=-2147483648", "-Dz=$80000000", "-D.dot=-0", "p"},
       {}, {}, {}, {}, {}, false,
       {{"x", -1}, {"y", INT32_MIN}, {"z", INT32_MIN}, {".dot", 0}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    Options o;
    ASSERT_EQ(parse_options(c.args, o), "");
    EXPECT_EQ(o.file, "p");
    EXPECT_EQ(o.bin, c.bin);
    EXPECT_EQ(o.list, c.list);
    EXPECT_EQ(o.image, c.image);
    EXPECT_EQ(o.templ, c.templ);
    EXPECT_EQ(o.filled, c.filled);
    EXPECT_EQ(o.no_template, c.no_template);
    ASSERT_EQ(o.definitions.size(), c.definitions.size());
    for (std::size_t i = 0; i < c.definitions.size(); ++i) {
      EXPECT_EQ(o.definitions[i].name, c.definitions[i].first);
      EXPECT_EQ(o.definitions[i].value, c.definitions[i].second);
    }
  }
}

// What --help, the manual page and docs/files.md say of options given more
// than once: the last file name and depth count, -D and -f add up, the
// switches mean the same given once or more.
TEST(CommandLineOptions, RepeatedOptionsDoWhatTheHelpSays) {
  Options o;
  ASSERT_EQ(parse_options({"-o",
                           "a",
                           "-o",
                           "b",
                           "--list=a",
                           "--list",
                           "b",
                           "--image=a",
                           "--image=b",
                           "--template=a",
                           "--template=b",
                           "--filled=a",
                           "--filled=b",
                           "--depth=3",
                           "--depth",
                           "5",
                           "-MF",
                           "a.d",
                           "-MFb.d",
                           "-f",
                           "sym,mif",
                           "--format=mif",
                           "-f",
                           "coe",
                           "-q",
                           "--quiet",
                           "-MD",
                           "-MD",
                           "-MP",
                           "-MP",
                           "-Werror",
                           "-Werror",
                           "-D",
                           "x=1",
                           "-D",
                           "y",
                           "p"},
                          o),
            "");
  EXPECT_EQ(o.bin, "b");
  EXPECT_EQ(o.list, "b");
  EXPECT_EQ(o.image, "b");
  EXPECT_EQ(o.templ, "b");
  EXPECT_EQ(o.filled, "b");
  EXPECT_EQ(o.depth, 5u);
  EXPECT_EQ(o.depfile, "b.d");
  EXPECT_EQ(o.formats, (std::vector<Format>{Format::Mif, Format::Coe, Format::Sym}));
  EXPECT_TRUE(o.quiet && o.depend && o.phony && o.werror);
  ASSERT_EQ(o.definitions.size(), 2u);
  EXPECT_EQ(o.definitions[0].name, "x");
  EXPECT_EQ(o.definitions[1].name, "y");
  // The first of -h, --help, --version and --explain acts; what follows is
  // not read.
  ASSERT_EQ(parse_options({"--explain", "57", "--help", "--bogus"}, o), "");
  EXPECT_EQ(o.action, Options::Action::Explain);
  ASSERT_EQ(parse_options({"p", "--version", "-h"}, o), "");
  EXPECT_EQ(o.action, Options::Action::Version);
}

TEST(CommandLineFiles, NamesFollowTheBinFile) {
  struct Case {
    Strings args;
    Strings outputs;  // list, image, filled, formats, BIN
    std::string templ;
    Fill fill;
  };
  // One case a line.
  // clang-format off
  const Case cases[] = {
      {{"src/p"}, {"src/p.lst", "mem.mem", "mem.sch", "src/p.bin"}, "mem.org", Fill::IfPresent},
      {{"-o", "out/prog.img", "-f", "sym,mif", "src/p.mac"},
       {"out/prog.lst", "mem.mem", "mem.sch", "out/prog.mif", "out/prog.sym", "out/prog.img"},
       "mem.org", Fill::IfPresent},
      // Without an extension the BIN file's name takes the others' on.
      {{"-o", "v1.2/prog", "-f", "ihex", "p"},
       {"v1.2/prog.lst", "mem.mem", "mem.sch", "v1.2/prog.hex", "v1.2/prog"}, "mem.org", Fill::IfPresent},
      {{"-o", "d/.bin", "p"}, {"d/.bin.lst", "mem.mem", "mem.sch", "d/.bin"}, "mem.org", Fill::IfPresent},
      // --list changes only the list file.
      {{"--list=l/x.txt", "-f", "coe", "a.b.mac"},
       {"l/x.txt", "mem.mem", "mem.sch", "a.b.coe", "a.b.bin"}, "mem.org", Fill::IfPresent},
      {{"-o", "b", "--list=l", "p"}, {"l", "mem.mem", "mem.sch", "b"}, "mem.org", Fill::IfPresent},
      {{"--image=i", "--template=t", "p"}, {"p.lst", "i", "mem.sch", "p.bin"}, "t", Fill::Always},
      {{"--filled=f", "p"}, {"p.lst", "mem.mem", "f", "p.bin"}, "mem.org", Fill::Always},
      // No filled template to write.
      {{"--no-template", "-f", "logisim", "p"}, {"p.lst", "mem.mem", "p.lgs", "p.bin"}, "mem.org", Fill::Never},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    Options o;
    ASSERT_EQ(parse_options(c.args, o), "");
    RunFiles files;
    ASSERT_EQ(plan_files(o, files), "");
    EXPECT_EQ(files.outputs(), c.outputs);
    EXPECT_EQ(files.templ, c.templ);
    EXPECT_EQ(files.fill, c.fill);
  }
}

// Each case: the arguments, and the message on standard error without the
// "orvik: " before it and the hint after it.
struct Usage {
  Strings args;
  std::string error;
};

// The program in a directory holding p.mac, mem.org, a directory d, a hard
// link to p.mac, a symbolic link to the directory itself and a link that
// leads nowhere: every bad form is a usage error that writes nothing.
TEST(CommandLineProgram, EveryBadFormIsAUsageErrorThatWritesNothing) {
  TempDir dir;
  dir.write("p.mac", "        dc.w 1\n");
  dir.write("mem.org", "?0000\n");
  dir.write("t.org", "?0000\n");
  std::filesystem::create_directory(dir / "d");
  std::filesystem::create_hard_link(dir / "p.mac", dir / "hard.lst");
  std::filesystem::create_directory_symlink(".", dir / "here");
  std::filesystem::create_symlink("new.mem", dir / "dangling");
  const std::vector<std::string> before = dir.entries();

  const std::string dash = ": name a file ('./-' for a file of that name)";
  const std::string bad_value =
      "' is no value (a decimal, $hexadecimal or %binary number of 32 bits, with an optional "
      "leading '-')";
  std::vector<Usage> cases = {
      {{"-o"}, "option '-o' needs a file name"},
      {{"-o", "", "p"}, "option '-o' needs a file name"},
      {{"p", "--list"}, "option '--list' needs a file name"},
      {{"--image=", "p"}, "option '--image' needs a file name"},
      {{"--template", "", "p"}, "option '--template' needs a file name"},
      {{"--filled=", "p"}, "option '--filled' needs a file name"},
      {{"--no-template", "--template=t.org", "p"},
       "--no-template cannot be given with --template or --filled"},
      {{"--filled=f", "--no-template", "p"},
       "--no-template cannot be given with --template or --filled"},
      {{"--no-templates", "p"}, "unknown option '--no-templates'"},
      {{"--output=x", "p"}, "unknown option '--output=x'"},
      {{"-o", "out/", "p"}, "'out/' names no file"},
      // "-" is no standard stream here, and no file name anyone means.
      {{"-o", "-", "p"}, "'-' (standard output) cannot be the file of -o" + dash},
      {{"--list", "-", "p"}, "'-' (standard output) cannot be the file of --list" + dash},
      {{"--image=-", "p"}, "'-' (standard output) cannot be the file of --image" + dash},
      {{"--filled=-", "p"}, "'-' (standard output) cannot be the file of --filled" + dash},
      {{"-MF", "-", "p"}, "'-' (standard output) cannot be the file of -MF" + dash},
      {{"--template=-", "p"}, "'-' (standard input) cannot be the template" + dash},
      {{"p", "-MF"}, "option '-MF' needs a file name"},
      {{"--explain"}, "option '--explain' needs a site number"},
      {{"--explain", "999"}, "'999' is no site (the numbers of docs/messages.md)"},
      {{"--explain=0"}, "'0' is no site (the numbers of docs/messages.md)"},
      {{"--explain", "x", "p"}, "'x' is no site (the numbers of docs/messages.md)"},
      {{"--explain", "-1"}, "'-1' is no site (the numbers of docs/messages.md)"},
      {{"-M", "p"}, "unknown option '-M'"},
      {{"-MD", "--list=p.d", "p"}, "the list file and the dependency file would both be 'p.d'"},
      {{"-MF", "p.mac", "p"}, "'p.mac' would be overwritten by the output file 'p.mac'"},
      {{"--list=d/..", "p"}, "'d/..' names no file"},
      {{"--filled=.", "p"}, "'.' names no file"},
      // Definitions.
      {{"p", "-D"}, "option '-D' needs NAME or NAME=VALUE"},
      {{"-D", "", "p"}, "-D needs a NAME"},
      {{"-D=1", "p"}, "-D needs a NAME"},
      {{"-D_x", "p"}, "-D _x: a name that begins with '_' cannot be defined from the command line"},
      {{"-D@x=1", "p"},
       "-D @x: a name that begins with '@' cannot be defined from the command line"},
      {{"-D1x", "p"}, "-D 1x: a name begins with a letter, '#' or '.'"},
      {{"-Da-b", "p"}, "-D a-b: a name holds only letters, digits and '#', '@', '.', '_'"},
      {{"-D", "a b", "p"}, "-D a b: a name holds only letters, digits and '#', '@', '.', '_'"},
      // "a.b == 1" stops with "Punkt im Label": no name for a definition.
      {{"-Da.b", "p"}, "-D a.b: a full stop may only begin a name"},
      {{"-D" + std::string(159, 'n'), "p"},
       "-D " + std::string(20, 'n') + "...: a name has at most 158 characters"},
      {{"-D", "a", "-D", "A=2", "p"}, "-D a is given twice"},
  };
  for (const char* v : {"", "$", "%", "-", " 1", "1 ", "4294967296", "-2147483649", "$100000000",
                        "$g", "%2", "1k", "--1", "$-1", "+1", "0x10", "1=2"})
    cases.push_back({{"-Dx=" + std::string(v), "p"}, "-D x: '" + std::string(v) + bad_value});
  // More names than the symbol table holds.
  Usage many{{}, "the -D definitions do not fit the symbol table"};
  for (int i = 0; i < 5000; ++i) many.args.push_back("-Dn" + std::to_string(i));
  many.args.push_back("p");
  cases.push_back(many);
  // Files that are directories, or the same file as another.
  const std::vector<Usage> files = {
      {{"-o", "d", "p"}, "'d' is a directory"},
      {{"--image=d/", "p"}, "'d/' names no file"},
      {{"--image=here", "p"}, "'here' is a directory"},
      {{"--template=d", "p"}, "'d' is a directory"},
      {{"--list=p.mac", "p"}, "'p.mac' would be overwritten by the output file 'p.mac'"},
      {{"-o", "here/p.mac", "p"}, "'p.mac' would be overwritten by the output file 'here/p.mac'"},
      {{"--list=hard.lst", "-o", "x.bin", "p"},
       "'p.mac' would be overwritten by the output file 'hard.lst'"},
      {{"-f", "sym", "hard.lst"}, "'hard.lst' would be overwritten by its own list or BIN file"},
      {{"--template=t.org", "--image=here/t.org", "p"},
       "'t.org' would be overwritten by the output file 'here/t.org'"},
      {{"--image=mem.org", "p"}, "'mem.org' would be overwritten by the output file 'mem.org'"},
      {{"--image=mem.sch", "p"},
       "the memory image and the filled template would both be 'mem.sch'"},
      {{"--image=here/new.mem", "--filled=new.mem", "p"},
       "the memory image 'here/new.mem' and the filled template 'new.mem' are the same file"},
      {{"--image=dangling", "--filled=here/new.mem", "p"},
       "the memory image 'dangling' and the filled template 'here/new.mem' are the same file"},
      {{"-o", "x.mif", "-f", "mif", "p"}, "the BIN file and the mif file would both be 'x.mif'"},
      {{"-o", "x.lst", "p"}, "the BIN file and the list file would both be 'x.lst'"},
      {{"--list=p.sym", "-f", "sym", "p"}, "the list file and the sym file would both be 'p.sym'"},
  };
  cases.insert(cases.end(), files.begin(), files.end());

  for (const Usage& c : cases) {
    SCOPED_TRACE(joined(c.args));
    ProcResult r = run_orvik(dir, c.args, "");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "orvik: " + c.error + "\nTry 'orvik --help'.\n");
    EXPECT_EQ(dir.entries(), before);
  }
  EXPECT_EQ(dir.read("p.mac"), "        dc.w 1\n");
  EXPECT_EQ(dir.read("t.org"), "?0000\n");
}

// What is no usage error: the source as its own template, outputs that are
// devices, the default template's name as an output when no template is
// filled, and as many definitions as the table takes.
TEST(CommandLineProgram, SharedNamesThatAreAllowed) {
  TempDir dir;
  dir.write("p.mac", "        dc.w 1\n");
  ProcResult r = run_orvik(dir, {"--template=p.mac", "--filled=p.sch", "p"}, "");
  EXPECT_EQ(r.status, 0) << r.err;
  // "?" is no placeholder in the source: it is copied.
  EXPECT_EQ(dir.read("p.sch"), "        dc.w 1\n");

  r = run_orvik(
      dir, {"--image=/dev/null", "--filled=/dev/null", "--list=/dev/null", "--template=p.mac", "p"},
      "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.entries(), (Strings{"mem.mem", "p.bin", "p.lst", "p.mac", "p.sch"}));

  r = run_orvik(dir, {"--no-template", "--image=mem.org", "p"}, "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("mem.org"), "@0000\r\n0001\r\n");

  Strings many;
  for (int i = 0; i < 4999; ++i) many.push_back("-Dn" + std::to_string(i));
  many.push_back("p");
  dir.write("p.mac", "        dc.w n4998\n");
  r = run_orvik(dir, many, "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("p.bin"), std::string("\0\1", 2));
}

}  // namespace
}  // namespace orvik::test
