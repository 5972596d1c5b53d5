// Command-line mode: options, file names and the run.
#include "cli.hpp"

#include <filesystem>
#include <memory>
#include <system_error>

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
    "  -h, --help     show this text\n"
    "  --version      show the version\n"
    "  --             the next argument is FILE, even if it begins with '-'\n"
    "\n"
    "exit status: 0 success, 1 an assembly error, 2 a usage error\n";

const char kVersionText[] = "orvik Version 0.01\n";

std::string parse_options(const std::vector<std::string>& args, Options& options) {
  options = Options{};
  bool have_file = false;
  auto take_file = [&](const std::string& a) -> std::string {
    if (have_file) return "only one FILE may be given ('" + options.file + "', '" + a + "')";
    options.file = a;
    have_file = true;
    return {};
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      options.action = Options::Action::Help;
      return {};
    }
    if (a == "--version") {
      options.action = Options::Action::Version;
      return {};
    }
    if (a == "--") {
      for (++i; i < args.size(); ++i)
        if (std::string e = take_file(args[i]); !e.empty()) return e;
      break;
    }
    if (a.size() > 1 && a[0] == '-') return "unknown option '" + a + "'";
    if (a == "-") return "'-' (standard input) cannot be assembled: name a file";
    if (std::string e = take_file(a); !e.empty()) return e;
  }
  if (!have_file) return "no FILE given";
  return {};
}

std::string file_names(const std::string& file, FileNames& names) {
  const std::size_t slash = file.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  if (start == file.size()) return "'" + file + "' names no file";
  // The extension is the part of the last component behind its last full
  // stop; a leading full stop (".prog") begins a name, not an extension.
  std::size_t dot = file.rfind('.');
  if (dot == std::string::npos || dot <= start) {
    names.source = file + ".mac";
    dot = file.size();
  } else {
    names.source = file;
  }
  const std::string base = file.substr(0, dot);
  names.list = base + ".lst";
  names.bin = base + ".bin";
  if (names.source == names.list || names.source == names.bin)
    return "'" + file + "' would be overwritten by its own list or BIN file";
  return {};
}

std::string refuse_overwrite(const FileNames& names, const std::vector<std::string>& outputs) {
  namespace fs = std::filesystem;
  for (const std::string& out : outputs) {
    std::error_code ec;
    bool same = fs::path(names.source).lexically_normal() == fs::path(out).lexically_normal() ||
                fs::equivalent(names.source, out, ec);
    if (same) return "'" + names.source + "' would be overwritten by the output file '" + out + "'";
  }
  return {};
}

int run_assembly(const FileNames& names, Console& console, FileSystem& files,
                 std::string& diagnostic) {
  auto assembler = std::make_unique<Assembler>(console, files);
  const Result r = assembler->run_files(names);
  console.flush();
  if (r.ok()) return kExitOk;
  diagnostic = names.source + ":" + std::to_string(r.line) + ": error: " + meld[r.message] +
               " [" + std::to_string(r.site) + "]\n";
  return kExitError;
}

}  // namespace orvik
