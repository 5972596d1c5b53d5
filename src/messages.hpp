// The way out of a run: the message table, console output, and `ende`, which
// writes the one numbered message line, closes the open files and ends the run.
#pragma once

#include <memory>
#include <string>

#include "io.hpp"

namespace orvik {

// Message numbers 0..37; the texts stand in `meld`.
inline constexpr int kMessageCount = 38;
extern const char* const meld[kMessageCount];

// How a run ended: thrown by `ende`, caught only by the top level of a run.
struct RunEnd {
  int site;
  int message;
};

// The state of a run that every part of the assembler may reach: the console,
// the files, the pass flag and the line counter, and the way out.
class Context {
 public:
  Context(Console& console, FileSystem& files) : con(console), fs(files) {}

  Console& con;
  FileSystem& fs;

  int pass2 = 0;    // 0 in pass 1, 1 in pass 2, 0 again after pass 2
  int line_nr = 1;  // the source line being read, counted from 1 in each pass

  std::unique_ptr<InStream> mac;   // source file
  std::unique_ptr<OutStream> lst;  // list file (pass 2)
  std::unique_ptr<OutStream> bin;  // BIN file (pass 2)

  void print_string(const char* text);
  void print_dec(int value);

  // Writes "\n\n<site> : <text> in Zeile <line_nr>\n", closes the source file
  // and the list and BIN files that are open (nothing checked), and ends the
  // run.
  [[noreturn]] void ende(int site, int message);

  // Closes an output file in the normal course of the run; if anything written
  // to it was lost, the run stops with site 41.
  void close_checked(std::unique_ptr<OutStream>& file);
};

}  // namespace orvik
