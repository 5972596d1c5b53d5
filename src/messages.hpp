// The way out of a run: the message table, console output, and `ende`, which
// writes the one numbered message line, closes the open files and ends the run.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "io.hpp"

namespace orvik {

// Message numbers 0..37; the texts stand in `meld`.
inline constexpr int kMessageCount = 38;
extern const char* const meld[kMessageCount];

// When in a run a site can stop it.
enum class Stage : unsigned char {
  Opening,  // before pass 1: the source is opened
  Pass1,    // in a statement of pass 1 only
  Between,  // after pass 1: the files of pass 2 are opened
  Pass2,    // in a statement of pass 2 only
  Passes,   // in a statement of either pass
  PassEnd,  // at the end of the source, in either pass
  Final,    // after pass 2: the files are closed, the memory files made
  Limit,    // at any write of a run whose files have a limit (in memory only)
};

// What brings a site about.
enum class Cause : unsigned char {
  Source,    // the source: a line of it (or its end) shows the site
  File,      // a file that cannot be opened, or that lost output
  Capacity,  // a full symbol table, or a file past its limit
  Internal,  // a check of the evaluator's own bookkeeping: no input reaches it
};

// One place that ends a run: its site number, the message it writes, when in
// the run and why it stops, and where it stands in the assembler.
struct SiteInfo {
  int site;
  int message;
  Stage stage;
  Cause cause;
  const char* what;  // the part of the assembler and its condition
};

// Every site, in the order of their numbers. `ende` checks its arguments
// against this table in debug builds; the tests and the fuzz checks read it.
std::span<const SiteInfo> sites();
// The entry of a site, or null for a number that no place uses.
const SiteInfo* site_info(int site);
// When a stage is, in a few words ("pass 1 and 2", "end of run", ...).
const char* stage_text(Stage stage);

// How a run ended: thrown by `ende`, caught only by the top level of a run.
struct RunEnd {
  int site;
  int message;
};

// How an evaluation made on trial stops: where pass 2 would stop, it is to
// run in full.
struct Trial {};

// The state of a run that every part of the assembler may reach: the console,
// the files, the pass flag and the line counter, and the way out.
class Context {
 public:
  Context(Console& console, FileSystem& files) : con(console), fs(files) {}

  Console& con;
  FileSystem& fs;

  int pass2 = 0;    // 0 in pass 1, 1 in pass 2, 0 again after pass 2
  int line_nr = 1;  // the source line being read, counted from 1 in each pass

  // The hooks of reading the source once (src/ahead.hpp), where pass 1
  // writes the outputs ahead as pass 2 would write them.
  //
  // 1 while the outputs are written and every operand is evaluated as pass 2
  // evaluates it: in pass 2, and in pass 1 while it writes ahead.
  int writing = 0;
  // What pass 1 meets that pass 2 could see otherwise: it stops writing
  // ahead, and pass 2 will read the source.
  void give_up_ahead() {
    writing = pass2;
    can_keep = 0;
  }
  // A name looked up that is not defined yet, or not resolved: pass 2 may
  // find it. An operand that pass 1 can keep for later (Ahead::defer) is
  // evaluated with `keeping` set to `can_keep`, and is then only marked
  // `deferred`; anywhere else writing ahead ends.
  void later_name() {
    if (keeping)
      deferred = 1;
    else
      give_up_ahead();
  }
  int can_keep = 0;  // 1 while pass 1 writes ahead and can keep operands
  int keeping = 0;   // within the evaluation of an operand that can be kept
  int deferred = 0;  // that operand named a later name
  // While the kept operands are evaluated after pass 1 (Ahead): a stop
  // throws Trial, and writes and closes nothing.
  bool trial = false;
  // A check that only pass 2 makes has failed: the run stops in pass 2; pass
  // 1 gives up writing ahead, and leaves the check to pass 2.
  void pass2_stop(int site, int message) {
    if (pass2) ende(site, message);
    give_up_ahead();
  }
  // Before `words` fill words are written: fills of millions of words in all
  // are left to pass 2, where they must be written. Pass 1, which may still
  // stop or give up, would write them in vain (and past a scratch file's
  // limit, into a spoilt one).
  void fill_ahead(uint64_t words) {
    if (!pass2 && (filled_ahead += words) > kAheadFillMost) give_up_ahead();
  }
  // The most fill words that pass 1 writes ahead in all (2 MiB of code).
  static constexpr uint64_t kAheadFillMost = 1u << 20;
  uint64_t filled_ahead = 0;  // fill words written ahead so far

  // What a stop concerns, noted by the place that stops just before it
  // calls ende where it knows more than the line (never on the way of a run
  // that goes on): the byte of the operand being evaluated, the name being
  // defined and the entry it clashes with. ende notes where the reader
  // stood in the source.
  struct Fault {
    const char* at = nullptr;
    std::string name;
    int entry = -1;
    int64_t offset = -1;  // the source bytes read at the stop; -1: none open
  };
  Fault fault;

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
