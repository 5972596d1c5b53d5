// Command-line mode: `orvik [options] FILE`. The options, the names of the
// files made from FILE, and a run that reports through its exit status and
// one diagnostic line in the form compilers use.
#pragma once

#include <string>
#include <vector>

#include "io.hpp"
#include "orvik.hpp"

namespace orvik {

// Exit statuses of the command-line mode.
inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;  // the assembly stopped with a message
inline constexpr int kExitUsage = 2;  // the command line is wrong

extern const char kUsageText[];
extern const char kVersionText[];

struct Options {
  enum class Action { Assemble, Help, Version };
  Action action = Action::Assemble;
  std::string file;
};

// Reads the arguments (without the program's name). Returns an empty string,
// or the text of a usage error.
std::string parse_options(const std::vector<std::string>& args, Options& options);

// The source, list and BIN file of FILE: ".mac" is added when the last path
// component has no extension; the list and BIN files take the place of the
// extension. Returns an empty string, or the text of a usage error (FILE
// names no file, or its own list or BIN file would overwrite it).
std::string file_names(const std::string& file, FileNames& names);

// Refuses a source that is, on disk, the same file as one of the files the
// run writes (through a link, say), which would destroy it. Returns an empty
// string, or the text of a usage error.
std::string refuse_overwrite(const FileNames& names, const std::vector<std::string>& outputs);

// Assembles `names` without banner and prompt: the progress lines and the
// message line go to `console`, as in the dialogue. On an error, `diagnostic`
// receives "FILE:LINE: error: TEXT [SITE]" and a line feed. Returns the exit
// status.
int run_assembly(const FileNames& names, Console& console, FileSystem& files,
                 std::string& diagnostic);

}  // namespace orvik
