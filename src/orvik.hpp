// The assembler: one object holds a whole run, from the banner to the last
// message line. The driver runs both passes over the source; the dispatcher
// carries out each statement (assignments, instructions, directives,
// conditional assembly).
#pragma once

#include <cstdint>
#include <string>

#include "emit.hpp"
#include "expr.hpp"
#include "io.hpp"
#include "listing.hpp"
#include "messages.hpp"
#include "reader.hpp"
#include "scanner.hpp"
#include "symbols.hpp"

namespace orvik {

// The site of a run that stopped after pass 1, before any file was written,
// because the program has more words than the limit it was given. No message
// line is written for it.
inline constexpr int kSiteTooLong = -1;

// The message line a run ended with.
struct Result {
  int site;
  int message;
  int line;
  uint64_t words = 0;  // words of the memory image, as pass 1 counted them
  bool ok() const { return site == 0; }
};

// The three files of an assembly.
struct FileNames {
  std::string source;  // <name>.mac
  std::string list;    // <name>.lst
  std::string bin;     // <name>.bin
};

class Assembler {
 public:
  // The object is large (the symbol table): keep it on the heap.
  Assembler(Console& console, FileSystem& files);

  // The dialogue: banner, prompt, the name typed on the console, assembly.
  Result run_dialogue();
  // An assembly of the named files, without banner and prompt.
  Result run_files(const FileNames& names);

  const Symbols& symbols() const { return sym_; }

  // Stops a run after pass 1 (site kSiteTooLong) when the memory image would
  // hold more than `words` words; 0 sets no limit.
  void set_word_limit(uint64_t words) { word_limit_ = words; }

 private:
  void read_name(FileNames& names);
  void assemble(const FileNames& names);
  void start_pass2(const FileNames& names);
  void finish(const FileNames& names);
  void statement_loop();
  void dispatch();

  void assignment(int kind);
  void three_operand(int op);
  void branch();
  void dc_bytes(bool word_each, int site_string, int site_value);
  void dc_w();
  void dc_l();
  void even();
  void odd();

  void cond_if();
  void cond_else();
  void cond_endif();

  Context ctx_;
  Symbols sym_;
  Listing listing_;
  Reader rd_;
  Expr ex_;
  int if_wert = 0;   // conditional state: lines are assembled while >= 0
  int if_level = 0;  // open conditional blocks
  int8_t if_stack[11] = {};
  Scanner scan_;
  Emitter em_;
  std::string stmt_;     // statement buffer
  std::string operand_;  // operand buffer
  uint64_t word_limit_ = 0;
  uint64_t words_ = 0;
};

}  // namespace orvik
