// The program: with no arguments the dialogue on the console, with arguments
// the command-line mode for build scripts and editors.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io.hpp"
#include "messages.hpp"
#include "orvik.hpp"

namespace {

const char kUsage[] =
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
    "\n"
    "exit status: 0 success, 1 an assembly error, 2 a usage error\n";

int usage_error(const std::string& text) {
  std::fprintf(stderr, "orvik: %s\n", text.c_str());
  std::fprintf(stderr, "Try 'orvik --help'.\n");
  return 2;
}

// FILE and the names made from it: the extension of the last path component
// is replaced; ".mac" is added when there is none.
bool names_for(const std::string& file, orvik::FileNames& names, std::string& error) {
  std::size_t slash = file.rfind('/');
  std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = file.rfind('.');
  if (dot == std::string::npos || dot < start || dot == start) {
    if (start == file.size()) {
      error = "'" + file + "' names no file";
      return false;
    }
    names.source = file + ".mac";
    dot = file.size();
  } else {
    names.source = file;
  }
  std::string base = file.substr(0, dot);
  names.list = base + ".lst";
  names.bin = base + ".bin";
  if (names.source == names.list || names.source == names.bin) {
    error = "'" + file + "' would be overwritten by its own list or BIN file";
    return false;
  }
  return true;
}

int command_line(const std::vector<std::string>& args) {
  std::string file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::puts("orvik Version 0.01");
      return 0;
    }
    if (a == "--") {
      if (i + 1 < args.size()) {
        if (!file.empty() || i + 2 < args.size()) return usage_error("only one FILE may be given");
        file = args[i + 1];
      }
      break;
    }
    if (!a.empty() && a[0] == '-') return usage_error("unknown option '" + a + "'");
    if (!file.empty()) return usage_error("only one FILE may be given");
    file = a;
  }
  if (file.empty()) return usage_error("no FILE given");

  orvik::FileNames names;
  std::string error;
  if (!names_for(file, names, error)) return usage_error(error);

  orvik::StdConsole console;
  orvik::DiskFileSystem disk;
  auto assembler = std::make_unique<orvik::Assembler>(console, disk);
  orvik::Result r = assembler->run_files(names);
  console.flush();
  if (r.ok()) return 0;
  std::fprintf(stderr, "%s:%d: error: %s [%d]\n", names.source.c_str(), r.line,
               orvik::meld[r.message], r.site);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return command_line(std::vector<std::string>(argv + 1, argv + argc));
  orvik::StdConsole console;
  orvik::DiskFileSystem disk;
  auto assembler = std::make_unique<orvik::Assembler>(console, disk);
  assembler->run_dialogue();
  console.flush();
  return 0;  // the dialogue ends with status 0, errors included
}
