// The command-line mode in memory: the options of a command line, the files
// they name and the run, on the shared console and files.
#pragma once

#include <string>
#include <vector>

#include "cli.hpp"
#include "support.hpp"

namespace orvik::test {

struct CliRun : MemIo {
  // Assembles as `orvik ARGS` would; the console holds this run's lines
  // only. Arguments that are no assembly fail the test.
  Outcome run(const std::vector<std::string>& args) {
    Options options;
    RunFiles files;
    std::string error = parse_options(args, options);
    if (error.empty()) error = plan_files(options, files);
    if (!error.empty()) {
      ADD_FAILURE() << error;
      Outcome usage;
      usage.status = kExitUsage;
      usage.diagnostic = error;
      return usage;
    }
    con.out.clear();
    return run_assembly(options, files, con, fs);
  }
};

}  // namespace orvik::test
