// Command-line mode: options, file names and the run.
#include "cli.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "memfiles.hpp"
#include "messages.hpp"

namespace orvik {

const char kUsageText[] =
    "usage: orvik [options] FILE\n"
    "       orvik            (dialogue: the name is asked for on the console)\n"
    "\n"
    "Assembles FILE (\".mac\" is added when it has no extension) into the list\n"
    "and BIN files next to it, then writes mem.mem and fills mem.org into\n"
    "mem.sch in the current directory.\n"
    "\n"
    "options:\n"
    "  -f, --format=LIST  also write these files next to the BIN file, from\n"
    "                     the words of mem.mem (LIST is comma-separated; the\n"
    "                     option may be repeated):\n"
    "                       mif      FILE.mif  Intel/Altera Memory Initialization File\n"
    "                       coe      FILE.coe  Xilinx coefficient file\n"
    "                       ihex     FILE.hex  Intel HEX with word addresses\n"
    "                       logisim  FILE.lgs  Logisim v2.0 raw image\n"
    "                       sym      FILE.sym  block and global symbols\n"
    "  --depth=N          pad mif, coe, ihex and logisim with zero words to N\n"
    "                     words (1 to 32768); a longer program is refused\n"
    "  -h, --help         show this text\n"
    "  --version          show the version\n"
    "  --                 the next argument is FILE, even if it begins with '-'\n"
    "\n"
    "exit status: 0 success, 1 an assembly error, 2 a usage error\n";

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
    // Tested before the failed lookup so that an empty name gets its own message. A trailing comma
    // ends up here too: "mif," leaves begin at 4, the size of the list, and substr gives an empty
    // name.
    if (name.empty()) return "empty name in the format list '" + list + "'";
    if (!f) return "unknown format '" + name + "' (known: " + format_names() + ")";
    // The flag's index is the format's place in kFormats, which parse_options relies on when it
    // collects the flags. Naming a format twice sets the same flag again.
    wanted[f - kFormats] = true;
    if (comma == std::string::npos) return {};
    begin = comma + 1;
  }
}

// Returns an empty string on success and the message otherwise; depth is written only on success.
std::string parse_depth(const std::string& text, std::size_t& depth) {
  const std::string error =
      "--depth needs a number of words from 1 to " + std::to_string(kMaxDepth) + ", not '" + text + "'";
  // Five digits keep n at 99999 or less, so the sum below cannot overflow. Leading zeros count
  // towards the five: "00016" gives 16, while "000016" is refused.
  if (text.empty() || text.size() > 5) return error;
  std::size_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return error;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  if (n < 1 || n > kMaxDepth) return error;
  depth = n;
  return {};
}

}  // namespace

// Reads the arguments from left to right and returns an empty string or the message for the first
// error. Options and FILE may come in any order. Help and version return at once, so what follows
// them is not looked at, but an error before them is still reported.
std::string parse_options(const std::vector<std::string>& args, Options& options) {
  options = Options{};
  bool have_file = false;
  bool wanted[5] = {};
  auto take_file = [&](const std::string& a) -> std::string {
    if (have_file) return "only one FILE may be given ('" + options.file + "', '" + a + "')";
    options.file = a;
    have_file = true;
    return {};
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The value of an option: behind "=" (or right behind "-f"), or the
    // next argument.
    auto value = [&](std::size_t skip, std::string& v) -> bool {
      // The character at skip tells the joined forms apart: "-fmif" with skip 2 gives "mif" from
      // index 2, and "-f=mif" gives it from index 3. "--format=" yields an empty value, which
      // add_formats refuses, rather than taking the next argument.
      if (a.size() > skip) {
        v = a.substr(a[skip] == '=' ? skip + 1 : skip);
        return true;
      }
      if (i + 1 >= args.size()) return false;
      // Advancing the loop's own i keeps the value from being read again as an option or as FILE.
      // It is taken even if it begins with '-'.
      v = args[++i];
      return true;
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
    if (a == "--") {
      // Everything behind "--" goes to take_file, so a second name there is still an error.
      for (++i; i < args.size(); ++i)
        if (std::string e = take_file(args[i]); !e.empty()) return e;
      break;
    }
    if (a.rfind("-f", 0) == 0 || a == "--format" || a.rfind("--format=", 0) == 0) {
      // The second character tells "-f" from "--format"; skip is the length of the option's name,
      // 2 or 8.
      if (!value(a[1] == 'f' ? 2 : 8, v))
        return "option '" + a + "' needs a list of formats (" + format_names() + ")";
      if (std::string e = add_formats(v, wanted); !e.empty()) return e;
      continue;
    }
    if (a == "--depth" || a.rfind("--depth=", 0) == 0) {
      if (!value(7, v)) return "option '--depth' needs a number of words";
      if (std::string e = parse_depth(v, options.depth); !e.empty()) return e;
      continue;
    }
    if (a.size() > 1 && a[0] == '-') return "unknown option '" + a + "'";
    if (a == "-") return "'-' (standard input) cannot be assembled: name a file";
    if (std::string e = take_file(a); !e.empty()) return e;
  }
  if (!have_file) return "no FILE given";
  // The formats come out in the order of kFormats, each once, whatever order or repetition the
  // command line had.
  for (const FormatInfo& f : kFormats)
    if (wanted[&f - kFormats]) options.formats.push_back(f.format);
  return {};
}

// Derives the source, list and BIN names from the text of FILE alone, without touching the disk.
// Returns an empty string, or a message when the name cannot be used.
std::string file_names(const std::string& file, FileNames& names) {
  const std::size_t slash = file.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::string last = file.substr(start);
  if (last.empty() || last == "." || last == "..") return "'" + file + "' names no file";
  // The extension is the part of the last component behind its last full
  // stop; a leading full stop (".prog") begins a name, not an extension.
  std::size_t dot = file.rfind('.');
  // A full stop before the last component belongs to a directory: in "a.b/prog" dot is 1 and start
  // is 4, so the source becomes "a.b/prog.mac".
  if (dot == std::string::npos || dot <= start) {
    names.source = file + ".mac";
    // With dot at the end, base below is the whole of FILE and nothing is cut off.
    dot = file.size();
  } else {
    names.source = file;
  }
  const std::string base = file.substr(0, dot);
  names.list = base + ".lst";
  names.bin = base + ".bin";
  // "prog.lst" and "prog.bin" are refused here, since each would be source and output at once.
  // This compares spelling only; refuse_overwrite also finds the same file under another path.
  if (names.source == names.list || names.source == names.bin)
    return "'" + file + "' would be overwritten by its own list or BIN file";
  return {};
}

std::string format_file(const FileNames& names, Format format) {
  const std::string base = names.list.substr(0, names.list.size() - 4);  // without ".lst"
  for (const FormatInfo& f : kFormats)
    if (f.format == format) return base + f.extension;
  return base;
}

// Returns a message if the source is a directory or is the same file as one of outputs, otherwise
// an empty string. It has to run before the outputs are opened, as opening one for writing could
// already destroy the source.
std::string refuse_overwrite(const FileNames& names, const std::vector<std::string>& outputs) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(names.source, ec)) return "'" + names.source + "' is a directory";
  for (const std::string& out : outputs) {
    // The normalised paths match "./a.mac" with "a.mac" even when neither exists. equivalent finds
    // links to one file, and with ec it returns false instead of throwing when an output does not
    // exist yet.
    bool same = fs::path(names.source).lexically_normal() == fs::path(out).lexically_normal() ||
                fs::equivalent(names.source, out, ec);
    if (same) return "'" + names.source + "' would be overwritten by the output file '" + out + "'";
  }
  return {};
}

// Assembles first and writes the extra formats only after success. Returns the exit status;
// diagnostic is set on each failing path and left alone on success.
int run_assembly(const Options& options, const FileNames& names, Console& console,
                 FileSystem& files, std::string& diagnostic) {
  auto assembler = std::make_unique<Assembler>(console, files);
  assembler->set_word_limit(options.depth);
  const Result r = assembler->run_files(names);
  console.flush();
  // Tested ahead of the general error because exceeding --depth counts as a usage error, with its
  // own exit status and no source line in the message.
  if (r.site == kSiteTooLong) {
    diagnostic = "orvik: '" + names.source + "' gives " + std::to_string(r.words) +
                 " words, more than --depth=" + std::to_string(options.depth) +
                 "; nothing was written\n";
    return kExitUsage;
  }
  if (!r.ok()) {
    diagnostic = names.source + ":" + std::to_string(r.line) + ": error: " + meld[r.message] +
                 " [" + std::to_string(r.site) + "]\n";
    return kExitError;
  }
  if (options.formats.empty() && options.depth == 0) return kExitOk;

  // The words of mem.mem, from the BIN file.
  std::vector<uint16_t> words;
  if (!read_words(files, names.bin, words)) {
    diagnostic = "orvik: '" + names.bin + "' cannot be read back\n";
    return kExitError;
  }
  // A memory has at least one word: an empty program gives one zero word.
  const std::size_t depth =
      options.depth != 0 ? options.depth : std::max<std::size_t>(words.size(), 1);
  // The assembler must live until this loop ends, because its symbols go into format_image. With
  // three words and no --depth, each image gets depth 3; with --depth=8 it gets 8.
  for (Format f : options.formats) {
    const std::string name = format_file(names, f);
    const std::string image = format_image(f, words, depth, assembler->symbols());
    std::unique_ptr<OutStream> out = files.open_write(name);
    bool ok = out != nullptr;
    if (out) {
      out->write(image.data(), image.size());
      // Success is judged by close alone, so it must be called and its result kept.
      ok = out->close();
    }
    if (!ok) {
      diagnostic = "orvik: '" + name + "' cannot be written\n";
      // The first failure ends the run; files of formats already written stay in place.
      return kExitError;
    }
  }
  return kExitOk;
}

}  // namespace orvik
