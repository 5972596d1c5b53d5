// Command-line mode: `orvik [options] FILE`. The options, the names of the
// files made from them, and a run that reports through its exit status and
// one diagnostic line in the form compilers use.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats.hpp"
#include "io.hpp"
#include "memfiles.hpp"
#include "orvik.hpp"

namespace orvik {

// Exit statuses of the command-line mode.
inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;  // the assembly stopped with a message
inline constexpr int kExitUsage = 2;  // the command line is wrong

extern const char kUsageText[];
extern const char kVersionText[];

struct Options {
  enum class Action { Assemble, Help, Version, Explain };
  Action action = Action::Assemble;
  std::string file;
  std::vector<Format> formats;          // each once, in the order of kFormats
  std::size_t depth = 0;                // --depth, or 0 when not given
  std::vector<Definition> definitions;  // -D, in the order given
  std::optional<std::string> bin;       // -o
  std::optional<std::string> list;      // --list
  std::optional<std::string> image;     // --image
  std::optional<std::string> templ;     // --template
  std::optional<std::string> filled;    // --filled
  bool no_template = false;             // --no-template
  bool quiet = false;                   // -q, --quiet
  bool depend = false;                  // -MD (or -MF)
  std::optional<std::string> depfile;   // -MF
  bool phony = false;                   // -MP
  bool werror = false;                  // -Werror
  int explain = 0;                      // the site of --explain
};

// Reads the arguments (without the program's name). Returns an empty string,
// or the text of a usage error.
std::string parse_options(const std::vector<std::string>& args, Options& options);

// The files of one run.
struct RunFiles {
  FileNames names;  // source, list, BIN
  std::string image = "mem.mem";
  std::string templ = "mem.org";
  std::string filled = "mem.sch";
  // Always when --template or --filled is given, Never for --no-template,
  // else only when mem.org exists.
  Fill fill = Fill::IfPresent;
  std::vector<std::pair<Format, std::string>> formats;
  std::string depfile;  // the dependency file, or empty for none

  // Every file the run may write, in the order they are put in place: the
  // list file, the memory image, the filled template, the format files, the
  // dependency file, and the BIN file last.
  std::vector<std::string> outputs() const;
};

// The names of the options' files: FILE with ".mac" added when its last
// path component has no extension; the BIN file from -o, or FILE with
// ".bin" in the place of the extension; the list, format and dependency
// files from the BIN file's name with their extensions (or the list file
// from --list, the dependency file from -MF). A BIN file that exists and is
// no regular file (a pipe, a terminal, a device) lends its name to none of
// them: they are named from FILE as without -o. Returns an empty string, or
// the text of a usage error.
std::string plan_files(const Options& options, RunFiles& files);

// The source, list and BIN file of FILE without options.
std::string file_names(const std::string& file, FileNames& names);

// The file of a format: the BIN file's name with the format's extension.
std::string format_file(const FileNames& names, Format format);

// Refuses a run that would destroy a file it needs: the source, the
// template and every output must be different files (only the source and
// the template may be the same), seen through hard and symbolic links, and
// none of them a directory. Outputs that are no regular files (devices,
// FIFOs) are left out. Returns an empty string, or the text of a usage
// error.
std::string check_distinct(const RunFiles& files);

// How a run went.
struct Outcome {
  int status = kExitOk;
  // For standard error: "FILE:LINE:COL: error: TEXT [SITE]" (or
  // "FILE:LINE: error: ..." where the stop has no token) and its
  // "FILE:LINE:COL: note: ..." lines, or a line that begins with "orvik: ",
  // each with its line feed; or nothing.
  std::string diagnostic;
  bool complete = false;      // every output was written: all are put in place
  bool pass2 = false;         // pass 2 had begun: the list file was made
  int site = 0;               // the site the run stopped at
  std::string warnings;       // "FILE: warning: TEXT" lines, for standard error after the run
  bool werror = false;        // the warnings failed the run (-Werror)
  bool fill_skipped = false;  // no filled template was made
  std::string unwritten;      // after "Normales Ende": a format file that failed
};

// Assembles without banner and prompt: the progress lines and the message
// line go to `console`, as in the dialogue. After a successful run the
// formats asked for are written from the words of the memory image. A
// program longer than the depth is a usage error found at the end of pass
// 1, before any file is written. With -Werror a warning fails the run as an
// error after pass 2 does.
Outcome run_assembly(const Options& options, const RunFiles& files, Console& console,
                     FileSystem& fs);

// The make rule of a successful run: `targets`, a colon and the source and
// (when the fill was made) the template; with `phony`, an empty rule for the
// template too. Blanks and '#' in names get a backslash, '$' is doubled.
std::string dependency_rule(const std::vector<std::string>& targets, const RunFiles& files,
                            bool fill_made, bool phony);

// The whole mode on disk: parses the arguments, assembles with every output
// under a temporary name, puts the outputs in place and writes the
// diagnostic on standard error. Returns the exit status.
int command_line(const std::vector<std::string>& args);

}  // namespace orvik
