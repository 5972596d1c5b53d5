// The program: with no arguments the dialogue on the console, with arguments
// the command-line mode for build scripts and editors.
#include <memory>
#include <string>
#include <vector>

#include "cli.hpp"
#include "io.hpp"
#include "orvik.hpp"

int main(int argc, char** argv) {
  if (argc > 1) return orvik::command_line(std::vector<std::string>(argv + 1, argv + argc));
  orvik::StdConsole console;
  orvik::DiskFileSystem disk;
  auto assembler = std::make_unique<orvik::Assembler>(console, disk);
  assembler->run_dialogue();
  console.flush();
  return 0;  // the dialogue ends with status 0, errors included
}
