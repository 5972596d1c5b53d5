// Command-line mode: `orvik [options] FILE`. The options, the names of the
// files made from FILE, and a run that reports through its exit status and
// one diagnostic line in the form compilers use.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "formats.hpp"
#include "io.hpp"
#include "orvik.hpp"

namespace orvik {

// Exit statuses of the command-line mode.
inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;  // the assembly stopped with a message
inline constexpr int kExitUsage = 2;  // the command line is wrong

inline constexpr std::size_t kMaxDepth = 32768;  // words of the memory image

extern const char kUsageText[];
extern const char kVersionText[];

struct Options {
  enum class Action { Assemble, Help, Version };
  Action action = Action::Assemble;
  std::string file;
  std::vector<Format> formats;  // each once, in the order of kFormats
  std::size_t depth = 0;        // --depth, or 0 when not given
};

// Reads the arguments (without the program's name). Returns an empty string,
// or the text of a usage error.
std::string parse_options(const std::vector<std::string>& args, Options& options);

// The source, list and BIN file of FILE: ".mac" is added when the last path
// component has no extension; the list and BIN files take the place of the
// extension. Returns an empty string, or the text of a usage error (FILE
// names no file, or its own list or BIN file would overwrite it).
std::string file_names(const std::string& file, FileNames& names);

// The file of a format: the list file's name with the format's extension.
std::string format_file(const FileNames& names, Format format);

// Refuses a source that is a directory, or that is, on disk, the same file
// as one of the files the run writes (through a link, say), which would
// destroy it. Returns an empty string, or the text of a usage error.
std::string refuse_overwrite(const FileNames& names, const std::vector<std::string>& outputs);

// Assembles `names` without banner and prompt: the progress lines and the
// message line go to `console`, as in the dialogue. On an error, `diagnostic`
// receives "FILE:LINE: error: TEXT [SITE]" and a line feed, and no format
// file is written. After a successful run the formats asked for are written
// from the words of the BIN file. A program longer than the depth is a usage
// error found at the end of pass 1, before any file is written. Returns the
// exit status.
int run_assembly(const Options& options, const FileNames& names, Console& console,
                 FileSystem& files, std::string& diagnostic);

}  // namespace orvik
