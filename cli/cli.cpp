// Command-line mode: options, file names and the run.
#include "cli.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "help.hpp"
#include "messages.hpp"
#include "staged.hpp"
#include "tool.hpp"

namespace orvik {

// Turns the command-line arguments into one assembler run and an exit status. command_line leads
// the way: parse_options fills Options, plan_files derives the file names from them, and
// check_distinct refuses names that clash, before the run writes anything. The planning steps
// report trouble as a returned text, and an empty text means success. run_assembly then writes
// through StagedFiles, which keeps the files back until put_in_place is called near the end, once
// the outcome and the dependency rule are settled. Diagnostics and warnings of the run are
// collected in an Outcome and reach standard error only after that.
const char kUsageText[] =
    "usage: orvik [options] FILE\n"
    "       orvik            (dialogue: the name is asked for on the console)\n"
    "\n"
    "Assembles FILE (\".mac\" is added when it has no extension) into the BIN\n"
    "file and the list file next to it, writes the memory image mem.mem and\n"
    "fills the template mem.org into mem.sch in the current directory.\n"
    "\n"
    "options:\n"
    "  -o FILE            write the BIN file as FILE; the list, format and\n"
    "                     dependency files take its name with their own\n"
    "                     extension (FILE's name when -o names a pipe, a\n"
    "                     terminal or a device)\n"
    "  --list=FILE        write the list file as FILE\n"
    "  --image=FILE       write the memory image as FILE (not mem.mem)\n"
    "  --template=FILE    fill the template FILE (not mem.org)\n"
    "  --filled=FILE      write the filled template as FILE (not mem.sch)\n"
    "  --no-template      fill no template\n"
    "  -D NAME[=VALUE]    define the global symbol NAME as a line NAME == VALUE\n"
    "                     before the first would, but on no line of its own;\n"
    "                     VALUE is a number (decimal, $hex or %binary, an\n"
    "                     optional leading '-'), 1 when left out\n"
    "  -f, --format=LIST  also write these files next to the BIN file and named\n"
    "                     like it, from the words of mem.mem (LIST is comma-\n"
    "                     separated):\n"
    "                       mif      .mif  Intel/Altera Memory Initialization File\n"
    "                       coe      .coe  Xilinx coefficient file\n"
    "                       ihex     .hex  Intel HEX with word addresses\n"
    "                       logisim  .lgs  Logisim v2.0 raw image\n"
    "                       sym      .sym  block and global symbols\n"
    "  --depth=N          pad mif, coe, ihex and logisim with zero words to N\n"
    "                     words (1 to 32768); a longer program is refused\n"
    "  -q, --quiet        write nothing on standard output\n"
    "  -Werror            a warning fails the run as an error does\n"
    "  --explain SITE     show the entry of a message site and exit\n"
    "  -MD                write a make rule of the run's files to BASE.d, BASE\n"
    "                     the BIN file's name without its extension\n"
    "  -MF FILE           write the rule to FILE (implies -MD)\n"
    "  -MP                add an empty rule for the template\n"
    "  -h, --help         show this text\n"
    "  --version          show the version\n"
    "  --                 the next argument is FILE, even if it begins with '-'\n"
    "\n"
    "Of -o, --list, --image, --template, --filled, --depth and -MF given more\n"
    "than once, the last counts; -D and -f add to the earlier ones (a name\n"
    "may be defined once); the other options mean the same given once or\n"
    "more. -h, --help, --version and --explain act at once, whatever follows\n"
    "them. '-' is no file name for any option.\n"
    "\n"
    "When neither --template nor --filled is given and there is no mem.org,\n"
    "the fill is left out with a note on standard error.\n"
    "\n"
    "Every file is made where no one sees it and put in place when the run\n"
    "has succeeded, the BIN file last. A failed or interrupted run leaves no\n"
    "new BIN, memory image, filled template, format or dependency file, and\n"
    "older files of those names as they were;\n"
    "only the list file of a run that failed in pass 2 is kept, since it\n"
    "shows where the run stopped.\n"
    "\n"
    "exit status: 0 success, 1 an assembly or file error, 2 a usage error\n";

const char kVersionText[] = "orvik Version 0.01\n";

namespace {

// Adds the formats of a comma-separated list.
std::string add_formats(const std::string& list, bool (&wanted)[5]) {
  std::size_t begin = 0;
  for (;;) {
    const std::size_t comma = list.find(',', begin);
    const std::string name =
        list.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
    const FormatInfo* f = find_format(name);
    // Tested before the lookup result, so that "mif,,coe" or a trailing comma is reported as an
    // empty name and not as an unknown format.
    if (name.empty()) return "empty name in the format list '" + list + "'";
    if (!f) return "unknown format '" + name + "' (known: " + format_names() + ")";
    // find_format points into kFormats, so the difference is the index of the format there, and
    // the array needs an entry for each format in that table. A flag also makes a format that is
    // named twice count once.
    wanted[f - kFormats] = true;
    if (comma == std::string::npos) return {};
    begin = comma + 1;
  }
}

// Stores a depth only when the whole text is a number in range; on an error the caller's value
// stays as it was. Signs, blanks and hex digits are refused, since every character has to be a
// decimal digit.
std::string parse_depth(const std::string& text, std::size_t& depth) {
  std::string error = "--depth needs a number of words from " + std::to_string(kDepthMin) + " to " +
                      std::to_string(kDepthMax) + ", not '" + text + "'";
  // Five digits give at most 99999, so the sum below cannot overflow however long the argument is.
  // The limit counts leading zeros too: "00064" passes as 64, "000064" is refused.
  if (text.empty() || text.size() > 5) return error;
  std::size_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return error;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  if (n < kDepthMin || n > kDepthMax) return error;
  depth = n;
  return {};
}

// The options that name a file.
struct FileOption {
  const char* name;
  // A pointer to member, so that one loop and one assignment in parse_options serve all the
  // options of the table.
  std::optional<std::string> Options::*field;
};
const FileOption kFileOptions[] = {
    {"--list", &Options::list},
    {"--image", &Options::image},
    {"--template", &Options::templ},
    {"--filled", &Options::filled},
};

// The start of the last path component.
std::size_t last_component(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// Judges the text alone, without looking at the disk: "", "dir/", "." and "a/.." are refused,
// because nothing that could be a file name follows the last slash.
bool names_no_file(const std::string& path) {
  const std::string last = path.substr(last_component(path));
  return last.empty() || last == "." || last == "..";
}

}  // namespace

// Reads the arguments from left to right and stops at the first error. The options that act at
// once return from inside the loop, so a mistake behind them goes unseen while one before them is
// still reported. Checks that compare options with each other wait until the loop is over and so
// do not depend on the order given.
std::string parse_options(const std::vector<std::string>& args, Options& options) {
  options = Options{};
  bool have_file = false;
  bool wanted[5] = {};
  // Used for plain arguments and for those behind "--", so that a second FILE is refused in either
  // place, with both names in the message.
  auto take_file = [&](const std::string& a) -> std::string {
    if (have_file) return "only one FILE may be given ('" + options.file + "', '" + a + "')";
    options.file = a;
    have_file = true;
    return {};
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Bound to this element and not to the index: when value() moves i on to the next argument,
    // this still refers to the option itself, as the error texts below need.
    const std::string& a = args[i];
    // The value of an option: the rest of the argument from `skip` on (a
    // "=" there left out), or the next argument when nothing follows.
    auto value = [&](std::size_t skip, std::string& v) -> bool {
      // With "--depth=64" and skip 7 the character at 7 is "=", so the value is "64"; "-fmif" with
      // skip 2 gives "mif". "--list=" yields an empty value and still returns true, so a caller
      // that needs text has to test for it.
      if (a.size() > skip) {
        v = a.substr(a[skip] == '=' ? skip + 1 : skip);
        return true;
      }
      if (i + 1 >= args.size()) return false;
      // The next argument is taken as it is, even if it begins with "-". Moving i here keeps the
      // main loop from reading it again as an option or as FILE.
      v = args[++i];
      return true;
    };
    // Whether `a` is the long option `name`, as "name" or "name=...".
    auto is_long = [&](const std::string& name) {
      // The "=" is part of the prefix compared, so a longer word such as "--listing" does not pass
      // for "--list".
      return a == name || a.rfind(name + "=", 0) == 0;
    };
    std::string v;
    if (a == "-h" || a == "--help") {
      options.action = Options::Action::Help;
      return {};
    }
    if (a == "--version") {
      options.action = Options::Action::Version;
      return {};
    }
    if (is_long("--explain")) {
      if (!value(9, v)) return "option '--explain' needs a site number";
      // Only one to three digits reach std::stoi, which would throw on other text or on a number
      // too large for int. Everything else becomes 0, which the next test refuses.
      const int site =
          v.size() <= 3 && !v.empty() && v.find_first_not_of("0123456789") == std::string::npos
              ? std::stoi(v)
              : 0;
      if (site <= 0 || explain_entry(site).empty())
        return "'" + v + "' is no site (the numbers of docs/messages.md)";
      options.action = Options::Action::Explain;
      options.explain = site;
      return {};
    }
    if (a == "-Werror") {
      options.werror = true;
      continue;
    }
    if (a == "--") {
      // Goes on with the same index as the outer loop, so the arguments taken here are used up
      // when the break leaves that loop.
      for (++i; i < args.size(); ++i)
        if (std::string e = take_file(args[i]); !e.empty()) return e;
      break;
    }
    // Every argument beginning with "-f" ends up here, so "-foo" is reported as the unknown format
    // "oo" and not as an unknown option. The second character tells the short form from the long
    // one, whose second character is "-".
    if (a.rfind("-f", 0) == 0 || is_long("--format")) {
      if (!value(a[1] == 'f' ? 2 : 8, v))
        return "option '" + a + "' needs a list of formats (" + format_names() + ")";
      if (std::string e = add_formats(v, wanted); !e.empty()) return e;
      continue;
    }
    if (is_long("--depth")) {
      if (!value(7, v)) return "option '--depth' needs a number of words";
      if (std::string e = parse_depth(v, options.depth); !e.empty()) return e;
      continue;
    }
    if (a.rfind("-o", 0) == 0) {
      // "-oFILE" or "-o FILE": a "=" is part of the name.
      if (a.size() > 2)
        v = a.substr(2);
      else if (!value(2, v))
        v.clear();
      // Covers both a missing argument and one that is an empty string.
      if (v.empty()) return "option '-o' needs a file name";
      options.bin = v;
      continue;
    }
    if (a.rfind("-D", 0) == 0) {
      if (a.size() > 2)
        v = a.substr(2);
      else if (!value(2, v))
        return "option '-D' needs NAME or NAME=VALUE";
      Definition d;
      // Looks at one definition by itself. The list as a whole is checked after the loop by
      // check_definitions.
      if (std::string e = parse_definition(v, d); !e.empty()) return e;
      options.definitions.push_back(d);
      continue;
    }
    const FileOption* file_option = nullptr;
    for (const FileOption& f : kFileOptions)
      if (is_long(f.name)) file_option = &f;
    if (file_option) {
      const std::string name = file_option->name;
      // An empty name, as in "--list=", is refused like a missing one.
      if (!value(name.size(), v) || v.empty()) return "option '" + name + "' needs a file name";
      options.*file_option->field = v;
      continue;
    }
    if (a == "--no-template") {
      options.no_template = true;
      continue;
    }
    if (a == "-q" || a == "--quiet") {
      options.quiet = true;
      continue;
    }
    if (a == "-MD") {
      options.depend = true;
      continue;
    }
    if (a == "-MP") {
      options.phony = true;
      continue;
    }
    if (a.rfind("-MF", 0) == 0) {
      // "-MFFILE" or "-MF FILE", as the C compilers take it.
      if (a.size() > 3)
        v = a.substr(3);
      else if (!value(3, v))
        v.clear();
      if (v.empty()) return "option '-MF' needs a file name";
      options.depfile = v;
      // Set here as well, because plan_files names a dependency file only when this flag is on.
      options.depend = true;
      continue;
    }
    // Has to stay behind all the option tests, since it refuses whatever still begins with "-". A
    // lone "-" gets its own message on the next line.
    if (a.size() > 1 && a[0] == '-') return "unknown option '" + a + "'";
    if (a == "-") return "'-' (standard input) cannot be assembled: name a file";
    // An empty argument also comes this far and counts as FILE; plan_files then refuses it as
    // naming no file.
    if (std::string e = take_file(a); !e.empty()) return e;
  }
  if (!have_file) return "no FILE given";
  // "-" means a standard stream to many programs; here it would be a file
  // of that name, which no one asking for it means.
  for (const auto& [name, given] :
       {std::pair{"-o", &options.bin}, std::pair{"--list", &options.list},
        std::pair{"--image", &options.image}, std::pair{"--filled", &options.filled},
        std::pair{"-MF", &options.depfile}})
    if (*given == "-")
      return std::string("'-' (standard output) cannot be the file of ") + name +
             ": name a file ('./-' for a file of that name)";
  if (options.templ == "-")
    return "'-' (standard input) cannot be the template: name a file ('./-' for a file of that "
           "name)";
  if (options.no_template && (options.templ || options.filled))
    return "--no-template cannot be given with --template or --filled";
  if (std::string e = check_definitions(options.definitions); !e.empty()) return e;
  // The formats are listed in the order of kFormats, each once, whatever order or repetition the
  // command line had.
  for (const FormatInfo& f : kFormats)
    if (wanted[&f - kFormats]) options.formats.push_back(f.format);
  return {};
}

// Lists the files the run may write. The BIN file has to stay last: command_line relies on that
// place when it moves the BIN file to the front of the make rule. With Fill::IfPresent the filled
// template is listed although it may turn out not to be made.
std::vector<std::string> RunFiles::outputs() const {
  std::vector<std::string> out = {names.list, image};
  if (fill != Fill::Never) out.push_back(filled);
  for (const auto& [format, name] : formats) out.push_back(name);
  if (!depfile.empty()) out.push_back(depfile);
  out.push_back(names.bin);
  return out;
}

// Works out every name of the run from the options. Apart from one stat of the name given with -o
// it handles text only; whether different names lead to the same file is left to check_distinct.
std::string plan_files(const Options& options, RunFiles& files) {
  files = RunFiles{};
  const std::string& file = options.file;
  if (names_no_file(file)) return "'" + file + "' names no file";
  for (const std::optional<std::string>* name : {&options.bin, &options.list, &options.image,
                                                 &options.templ, &options.filled, &options.depfile})
    if (*name && names_no_file(**name)) return "'" + **name + "' names no file";

  // The extension is the part of the last component behind its last full
  // stop; a leading full stop (".prog") begins a name, not an extension.
  FileNames& names = files.names;
  const std::size_t start = last_component(file);
  std::size_t dot = file.rfind('.');
  // For "src.d/prog" the last full stop is at 3 and the last component starts at 6, so the stop
  // belongs to the directory and the source becomes "src.d/prog.mac". For ".prog" both are 0,
  // which gives ".prog.mac".
  if (dot == std::string::npos || dot <= start) {
    names.source = file + ".mac";
    // Makes the base below the whole name, as there is no extension to cut off.
    dot = file.size();
  } else {
    names.source = file;
  }
  const std::string base = file.substr(0, dot);
  names.bin = options.bin ? *options.bin : base + ".bin";
  // The name the other files are named after: the BIN file's, unless that
  // is a pipe, a terminal or a device.
  struct stat st;
  // A name that does not exist yet is not special, as stat fails for it. With "-o /dev/null" and
  // prog.mac the list file becomes prog.lst beside the source, not a file in /dev. A directory
  // counts as special here too, but check_distinct refuses it afterwards.
  const bool special = options.bin && ::stat(names.bin.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  const std::string named_after = special ? base + ".bin" : names.bin;
  names.list = options.list ? *options.list : with_extension(named_after, ".lst");
  // Catches a FILE such as "prog.bin" or "prog.lst", where a derived name is the source itself.
  // Names given by option are left to check_distinct, which compares the files behind the names.
  if ((!options.bin && names.source == names.bin) || (!options.list && names.source == names.list))
    return "'" + file + "' would be overwritten by its own list or BIN file";

  // An option that was not given leaves the name that RunFiles{} set above.
  if (options.image) files.image = *options.image;
  if (options.templ) files.templ = *options.templ;
  if (options.filled) files.filled = *options.filled;
  // The choice decides what a missing template means: with Always command_line ends with an error
  // before the run, with IfPresent the fill is left out.
  files.fill = options.no_template               ? Fill::Never
               : options.templ || options.filled ? Fill::Always
                                                 : Fill::IfPresent;
  for (Format f : options.formats)
    files.formats.emplace_back(f, with_extension(named_after, format_info(f).extension));
  // Without -MD or -MF the name stays empty, which the other functions read as no dependency file
  // wanted.
  if (options.depend)
    files.depfile = options.depfile ? *options.depfile : with_extension(named_after, ".d");
  return {};
}

// Plans the run of FILE with no options given and hands back only the basic names. They are
// assigned even when an error is returned, and may then be empty.
std::string file_names(const std::string& file, FileNames& names) {
  Options options;
  options.file = file;
  RunFiles files;
  std::string error = plan_files(options, files);
  names = files.names;
  return error;
}

// Named directly after the BIN file, without the test for a pipe or device that plan_files makes.
std::string format_file(const FileNames& names, Format format) {
  return with_extension(names.bin, format_info(format).extension);
}

namespace {

// Keeps the slash at the end, so that the result and a name can simply be joined; a path without a
// slash gives an empty text.
std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// What a name is on disk, to tell whether two names are the same file.
struct Identity {
  bool directory = false;
  bool special = false;  // exists and is no regular file (a device, a FIFO)
  std::string key;       // equal for the same file
};

// An existing file is known by its device and inode numbers, which also matches hard links and
// symbolic links to it. A file still to be made is known by its resolved directory and its name.
// The words "file" and "name" at the front keep the two kinds of key apart.
Identity identity_of(const std::string& name) {
  Identity id;
  struct stat st;
  if (::stat(name.c_str(), &st) == 0) {
    id.directory = S_ISDIR(st.st_mode);
    id.special = !S_ISREG(st.st_mode);
    id.key = "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    return id;
  }
  // No file yet: the name the file would get, behind any symbolic links that
  // lead to it, in its directory with that directory's links resolved.
  std::string path = name;
  // The limit ends the search when links lead round in a circle.
  for (int hops = 0; hops < 40; ++hops) {
    char link[PATH_MAX];
    // readlink writes no terminating zero, so one byte is kept free for it.
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
    // Fails when the path is no link or does not exist, which is the normal end of the chain.
    if (n < 0) break;
    link[n] = '\0';
    // A relative target counts from the directory of the link, not from the current one: if
    // "out/a.bin" links to "b.bin", the path becomes "out/b.bin".
    path = link[0] == '/' ? std::string(link) : directory_of(path) + link;
  }
  const std::string dir = directory_of(path);
  const std::string base = path.substr(dir.size());
  char resolved[PATH_MAX];
  // The file itself does not exist, so only its directory can be resolved. This gives "a.lst" and
  // "./a.lst" the same key. If the directory cannot be resolved either, the path as text has to
  // do.
  if (::realpath(dir.empty() ? "." : dir.c_str(), resolved) != nullptr)
    id.key = "name " + std::string(resolved) + "/" + base;
  else
    id.key = "name " + path;
  return id;
}

}  // namespace

// Compares every pair of names of the run by identity, so that no output replaces an input or
// another output. The inputs have no role text, which is how the loops tell them from outputs.
std::string check_distinct(const RunFiles& files) {
  struct Named {
    std::string name;
    const char* role;  // for an output: what it is; else nullptr
    Identity id;
  };
  std::vector<Named> all;
  auto add = [&](const std::string& name, const char* role) {
    all.push_back({name, role, identity_of(name)});
  };
  // The inputs are added before the outputs. In a pair that mixes the two, the input is therefore
  // the first one, and the overwrite message below can rely on it.
  add(files.names.source, nullptr);
  if (files.fill != Fill::Never) add(files.templ, nullptr);
  add(files.names.bin, "the BIN file");
  add(files.names.list, "the list file");
  add(files.image, "the memory image");
  if (files.fill != Fill::Never) add(files.filled, "the filled template");
  std::vector<std::string> roles;  // "the mif file", ...
  for (const auto& [format, name] : files.formats)
    roles.push_back(std::string("the ") + format_info(format).name + " file");
  // A second loop, since add keeps only a pointer to the role text: all the texts must be in the
  // vector first, as its growth could move them and leave the pointers dangling.
  for (std::size_t i = 0; i < files.formats.size(); ++i)
    add(files.formats[i].second, roles[i].c_str());
  if (!files.depfile.empty()) add(files.depfile, "the dependency file");

  for (const Named& n : all)
    if (n.id.directory) return "'" + n.name + "' is a directory";
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (std::size_t j = i + 1; j < all.size(); ++j) {
      const Named& a = all[i];
      const Named& b = all[j];
      if (!a.role && !b.role) continue;  // the source may be its own template
      // Several outputs may go to the same device, such as /dev/null for both the list and the
      // image.
      if ((a.role && a.id.special) || (b.role && b.id.special)) continue;
      if (a.id.key != b.id.key) continue;
      if (!a.role)
        return "'" + a.name + "' would be overwritten by the output file '" + b.name + "'";
      // Two names that differ as text can still be one file through a link or a "./", and then the
      // message shows both.
      if (a.name == b.name)
        return std::string(a.role) + " and " + b.role + " would both be '" + a.name + "'";
      return std::string(a.role) + " '" + a.name + "' and " + b.role + " '" + b.name +
             "' are the same file";
    }
  }
  return {};
}

// Runs the job and turns its Result into a status and texts, without printing the diagnostics
// itself. command_line prints them later and may first put a more exact file error in place of the
// diagnostic.
Outcome run_assembly(const Options& options, const RunFiles& files, Console& console,
                     FileSystem& fs) {
  Job job;
  job.files = files.names;
  job.image = files.image;
  job.templ = files.templ;
  job.filled = files.filled;
  job.fill = files.fill;
  job.definitions = options.definitions;
  job.formats = files.formats;
  job.depth = options.depth;
  auto assembler = std::make_unique<Assembler>(console, fs);
  const Result r = assembler->run(job);
  console.flush();

  Outcome out;
  out.pass2 = r.pass2;
  out.site = r.site;
  out.fill_skipped = r.fill_skipped;
  out.unwritten = r.unwritten;
  const std::string& source = files.names.source;
  // Has to come before the general failure, because it counts as a usage error and is reported
  // without a source position.
  if (r.site == kSiteTooLong) {
    out.status = kExitUsage;
    out.diagnostic = "orvik: '" + source + "' gives " + std::to_string(r.words) +
                     " words, more than --depth=" + std::to_string(options.depth) +
                     "; nothing was written\n";
  } else if (!r.ok()) {
    out.status = kExitError;
    // Where the stop has a token: its line and the 1-based byte column of
    // its first byte, as compilers count them.
    std::string at = source + ":";
    if (!r.token_span.empty())
      at += std::to_string(r.token_span.line) + ":" + std::to_string(r.token_span.begin + 1);
    else
      at += std::to_string(r.line);
    // The number in brackets is the site that --explain takes.
    out.diagnostic = at + ": error: " + meld[r.message] + " [" + std::to_string(r.site) + "]\n";
    for (const std::string* note : {&r.explanation, &r.suggestion})
      if (!note->empty()) out.diagnostic += at + ": note: " + *note + "\n";
  } else if (!r.unwritten.empty()) {
    out.status = kExitError;
    out.diagnostic = "orvik: '" + r.unwritten + "' cannot be written\n";
  } else {
    // Set in this branch alone. command_line writes the dependency file and has the finished files
    // put in place only when it still holds at the end.
    out.complete = true;
    if (r.fill_skipped && files.fill == Fill::IfPresent)
      out.diagnostic =
          "orvik: note: " + files.templ + " not found, " + files.filled + " not written\n";
  }
  for (const Warning& w : r.warnings) out.warnings += source + ": warning: " + w.text + "\n";
  // Acts only on a run that is otherwise complete, so a real error keeps its own diagnostic.
  // Clearing the flag keeps the new files from being put in place.
  if (options.werror && out.complete && !r.warnings.empty()) {
    out.complete = false;
    out.status = kExitError;
    out.werror = true;
  }
  return out;
}

namespace {

// A name as make reads it in a rule.
std::string make_escaped(const std::string& name) {
  std::string s;
  for (char c : name) {
    if (c == ' ' || c == '\t' || c == '#') s += '\\';
    if (c == '$') s += '$';
    s += c;
  }
  return s;
}

}  // namespace

// Builds one rule, for example "prog.bin prog.lst: prog.mac mem.org". With phony set, a line
// "mem.org:" follows, which lets make carry on after the template has been deleted.
std::string dependency_rule(const std::vector<std::string>& targets, const RunFiles& files,
                            bool fill_made, bool phony) {
  std::string rule;
  for (const std::string& t : targets) {
    if (!rule.empty()) rule += ' ';
    rule += make_escaped(t);
  }
  rule += ": ";
  rule += make_escaped(files.names.source);
  // A template that is the source under the same name is already listed. Clearing the flag leaves
  // out both the second mention and the empty rule.
  fill_made = fill_made && files.templ != files.names.source;
  if (fill_made) {
    rule += ' ';
    rule += make_escaped(files.templ);
  }
  rule += '\n';
  if (fill_made && phony) {
    rule += '\n';
    rule += make_escaped(files.templ);
    rule += ":\n";
  }
  return rule;
}

namespace {

int usage_error(const std::string& text) {
  std::fprintf(stderr, "orvik: %s\nTry 'orvik --help'.\n", text.c_str());
  return kExitUsage;
}

// A failed call may leave errno at 0, and the message would then speak of success; a general
// input/output error stands in for it.
std::string reason(int error) { return std::strerror(error != 0 ? error : EIO); }

// Writes a text to standard output in full, or says why it cannot.
int print(const char* text, const char* what) {
  // Cleared so that an old error code is not reported. The flush belongs to the test because a
  // full disk or closed pipe may show only when the buffer is written out.
  errno = 0;
  if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    // Saved at once, since the fprintf below may change errno.
    const int error = errno;
    std::fprintf(stderr, "orvik: cannot write %s: %s\n", what, reason(error).c_str());
    return kExitError;
  }
  return kExitOk;
}

// The console of a quiet run: nothing goes anywhere.
class QuietConsole : public Console {
 public:
  // A quiet run takes nothing from standard input either; every read gives -1.
  int read_char() override { return -1; }
  void write(const char*, std::size_t) override {}
  void flush() override {}
};

// A console whose lines wait until the run is over: for a run that may turn
// out to be a usage error (a program longer than --depth), which writes
// nothing on standard output. The lines are few and short.
class HeldConsole : public Console {
 public:
  explicit HeldConsole(Console& to) : to_(to) {}
  int read_char() override { return to_.read_char(); }
  void write(const char* s, std::size_t n) override { lines_.append(s, n); }
  // run_assembly flushes before its caller has looked at the outcome, so the lines must not go out
  // here; only release passes them on.
  void flush() override {}
  // The text is not cleared afterwards, so a second call would write it again. command_line calls
  // it either in its catch block, which returns, or after the run.
  void release() {
    to_.write(lines_.data(), lines_.size());
    to_.flush();
  }

 private:
  Console& to_;
  std::string lines_;
};

// The file that a file error of the run's stop concerns, and why it failed.
std::optional<FileError> file_failure(const Outcome& out, const RunFiles& files,
                                      const StagedFiles& staged) {
  // A file that could not be written is known by name; otherwise the site of the stop has to tell
  // which file is meant. An empty result makes command_line keep the diagnostic it has.
  if (!out.unwritten.empty()) return staged.failure(out.unwritten);
  const SiteInfo* info = site_info(out.site);
  if (!info || info->cause != Cause::File) return std::nullopt;
  switch (out.site) {
    case 1:
    case 2: return staged.failure(files.names.source);
    case 3: return staged.failure(files.names.list);
    case 4: return staged.failure(files.names.bin);
    case 81: return staged.failure(files.image);
    case 82: return staged.failure(files.templ);
    case 83: return staged.failure(files.filled);
    // This site is tied to no planned name, so the staged files are asked for the write that was
    // lost.
    case 41: return staged.lost_write();
    default: return std::nullopt;
  }
}

std::string file_error_line(const FileError& e) {
  return std::string("orvik: cannot ") + e.verb + " '" + e.name + "': " + reason(e.error) + "\n";
}

}  // namespace

// Up to the creation of the staged files every return leaves the disk as it was. After the run,
// success and failure both go on to put_in_place; only an exception returns before it.
int command_line(const std::vector<std::string>& args) {
  Options options;
  if (std::string e = parse_options(args, options); !e.empty()) return usage_error(e);
  if (options.action == Options::Action::Help) return print(kUsageText, "the help text");
  if (options.action == Options::Action::Version) return print(kVersionText, "the version");
  if (options.action == Options::Action::Explain)
    return print(explain_entry(options.explain).c_str(), "the explanation");
  RunFiles files;
  if (std::string e = plan_files(options, files); !e.empty()) return usage_error(e);
  if (std::string e = check_distinct(files); !e.empty()) return usage_error(e);

  DiskFileSystem disk;
  // A template that would stop the run after both passes stops it now,
  // before anything is written.
  if (files.fill != Fill::Never && !(files.fill == Fill::IfPresent && disk.missing(files.templ))) {
    const bool opened = disk.open_read(files.templ) != nullptr;
    // Read straight after the attempt to open, before another call can change it. It has a meaning
    // only when opening failed.
    const int error = errno;
    if (!opened) {
      std::fprintf(stderr, "orvik: cannot open template '%s': %s\n", files.templ.c_str(),
                   reason(error).c_str());
      return kExitError;
    }
  }

  StagedFiles staged(disk, files.outputs());
  // The memory image, the filled template and the format files are made
  // from the words of the BIN file as the run writes them.
  staged.hold(files.names.bin, 2 * static_cast<std::size_t>(kMemWords));
  // Set up before the run starts, so that an interrupted run does not leave its temporary files
  // behind.
  remove_temporaries_on_signal();
  StdConsole std_console;
  QuietConsole quiet;
  HeldConsole held(std_console);
  // -q wins over --depth, so the held console stays unused when both are given; the calls of
  // release below repeat the same condition. The casts give the three choices one common type.
  Console& console = options.quiet        ? static_cast<Console&>(quiet)
                     : options.depth != 0 ? static_cast<Console&>(held)
                                          : static_cast<Console&>(std_console);
  Outcome out;
  try {
    out = run_assembly(options, files, console, staged);
  } catch (const std::exception& e) {
    // Out of memory, say: nothing is put in place.
    if (!options.quiet && options.depth != 0) held.release();
    std::fprintf(stderr, "orvik: %s\n", e.what());
    return kExitError;
  }
  // On a usage error the held lines are dropped, which keeps standard output empty when the
  // program is longer than --depth.
  if (!options.quiet && options.depth != 0 && out.status != kExitUsage) held.release();
  // When the stop came from a file, the line with the system's reason replaces the one with the
  // source position.
  if (out.status == kExitError)
    if (std::optional<FileError> e = file_failure(out, files, staged))
      out.diagnostic = file_error_line(*e);

  // Made after the run, because only then is it known whether the template was filled and which
  // outputs exist. It is written through the staged files and so appears together with the others
  // or not at all.
  if (out.complete && !files.depfile.empty()) {
    // Every output that is put in place, the BIN file first.
    std::vector<std::string> targets;
    for (const std::string& o : files.outputs())
      if (o != files.depfile && staged.making(o)) targets.push_back(o);
    // outputs() ends with the BIN file, so a list of list file, image, BIN becomes BIN, list file,
    // image. The test is needed because the BIN file may have been left out above, for instance
    // when it is a device.
    if (!targets.empty() && targets.back() == files.names.bin)
      std::rotate(targets.begin(), targets.end() - 1, targets.end());
    const std::string rule = dependency_rule(targets, files, !out.fill_skipped, options.phony);
    std::unique_ptr<OutStream> d = staged.open_write(files.depfile);
    bool ok = false;
    if (d) {
      d->write(rule.data(), rule.size());
      ok = d->close();
    }
    if (!ok) {
      // A failure here makes the whole run incomplete, so the BIN file and the other new outputs
      // are held back as well.
      out.complete = false;
      out.status = kExitError;
      const std::optional<FileError> e = staged.failure(files.depfile);
      out.diagnostic =
          e ? file_error_line(*e) : "orvik: '" + files.depfile + "' cannot be written\n";
    }
  }

  // With the run incomplete, the second argument tells whether it got as far as pass 2, the case
  // in which the list file is still kept.
  const std::string failed = staged.put_in_place(out.complete, out.pass2);
  // The diagnostic, the warnings of the run, and last what became of its
  // files.
  std::fputs(out.diagnostic.c_str(), stderr);
  std::fputs(out.warnings.c_str(), stderr);
  if (out.werror) std::fputs("orvik: warnings are treated as errors (-Werror)\n", stderr);
  if (!failed.empty()) {
    std::fprintf(stderr, "orvik: '%s' cannot be written\n", failed.c_str());
    // A file can still fail while being put in place, so the status may change here after a run
    // that was complete.
    out.status = kExitError;
  }
  return out.status;
}

}  // namespace orvik
