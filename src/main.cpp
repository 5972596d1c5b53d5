// The program: with no arguments the dialogue on the console, with arguments
// the command-line mode for build scripts and editors.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli.hpp"
#include "io.hpp"
#include "orvik.hpp"

namespace {

// Returns the exit status, so that a caller can report and leave in one statement.
int usage_error(const std::string& text) {
  std::fprintf(stderr, "orvik: %s\nTry 'orvik --help'.\n", text.c_str());
  return orvik::kExitUsage;
}

// Each step before the run hands back its error as text, empty on success, and the first error
// ends the program with the usage status.
int command_line(const std::vector<std::string>& args) {
  orvik::Options options;
  if (std::string e = orvik::parse_options(args, options); !e.empty()) return usage_error(e);
  if (options.action == orvik::Options::Action::Help) {
    std::fputs(orvik::kUsageText, stdout);
    return orvik::kExitOk;
  }
  if (options.action == orvik::Options::Action::Version) {
    std::fputs(orvik::kVersionText, stdout);
    return orvik::kExitOk;
  }

  orvik::FileNames names;
  if (std::string e = orvik::file_names(options.file, names); !e.empty()) return usage_error(e);
  // The names of the outputs are gathered, one more for each requested format, and checked
  // together before run_assembly is called, so a refusal comes before the run.
  std::vector<std::string> outputs = {names.list, names.bin, "mem.mem", "mem.sch"};
  for (orvik::Format f : options.formats) outputs.push_back(orvik::format_file(names, f));
  if (std::string e = orvik::refuse_overwrite(names, outputs); !e.empty()) return usage_error(e);

  orvik::StdConsole console;
  orvik::DiskFileSystem disk;
  std::string diagnostic;
  const int status = orvik::run_assembly(options, names, console, disk, diagnostic);
  // The run collects its diagnostic in a string; it goes to stderr, apart from what the console
  // writes to stdout, and does not change the status.
  std::fputs(diagnostic.c_str(), stderr);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Skips the program name: argc = 3 gives two arguments.
  if (argc > 1) return command_line(std::vector<std::string>(argv + 1, argv + argc));
  orvik::StdConsole console;
  orvik::DiskFileSystem disk;
  auto assembler = std::make_unique<orvik::Assembler>(console, disk);
  assembler->run_dialogue();
  console.flush();
  return 0;  // the dialogue ends with status 0, errors included
}
