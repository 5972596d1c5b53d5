// The assembler: one object holds a whole run, from the banner to the last
// message line. The driver runs both passes over the source; the dispatcher
// carries out each statement (assignments, instructions, directives,
// conditional assembly).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ahead.hpp"
#include "emit.hpp"
#include "expr.hpp"
#include "formats.hpp"
#include "io.hpp"
#include "listing.hpp"
#include "memfiles.hpp"
#include "messages.hpp"
#include "reader.hpp"
#include "records.hpp"
#include "scanner.hpp"
#include "symbols.hpp"

namespace orvik {

// The message line a run ended with, and what else a front end reports.
struct Result {
  Result(int site_, int message_, int line_, uint64_t words_ = 0)
      : site(site_), message(message_), line(line_), words(words_) {}
  int site;
  int message;
  int line;
  uint64_t words = 0;         // words of the memory image, as pass 1 counted them
  bool pass2 = false;         // pass 2 had begun (the list file was opened)
  bool ahead = false;         // pass 2 copied what pass 1 wrote ahead
  bool fill_skipped = false;  // no filled template was made (Fill::IfPresent, Never)
  std::string unwritten;      // after "Normales Ende": a format file that failed
  // The token at fault, where the site has one (token_span.line 0 if not):
  // its bytes as they stand in the source.
  Span token_span;
  std::string token;
  std::string explanation;        // English, one sentence, the token quoted
  std::string suggestion;         // English, one sentence; empty for none
  std::vector<Warning> warnings;  // of a run that ended with "Normales Ende"
  bool ok() const { return site == 0; }
};

// The three files of an assembly.
struct FileNames {
  std::string source;  // <name>.mac
  std::string list;    // <name>.lst
  std::string bin;     // <name>.bin
};

// One assembly: the files it reads and writes, by name through the file
// system the assembler was given, and its options.
struct Job {
  FileNames files;
  std::string image = "mem.mem";
  std::string templ = "mem.org";
  std::string filled = "mem.sch";
  Fill fill = Fill::Always;
  std::vector<Definition> definitions;
  // Written after "Normales Ende", from the words of the memory image.
  std::vector<std::pair<Format, std::string>> formats;
  // The images are padded to this many words; a longer program stops after
  // pass 1 (site kSiteTooLong). 0: neither.
  std::size_t depth = 0;
  // When set, the run notes its lines, definitions and references here.
  Records* records = nullptr;
  // Whether pass 1 may write the outputs ahead, so that pass 2 need not read
  // the source again where nothing in it could come out otherwise (the
  // files are the same either way); false: always both passes in full.
  bool ahead = true;
};

// What a line with this statement name is (the name folded to lower case).
LineKind statement_kind(std::string_view name);
// The names of every instruction and directive.
std::span<const std::string_view> statement_names();

// The form of a three-operand instruction, as the dispatcher passes it on.
struct ThreeOperand;
// What a statement name stands for.
enum class Op;

class Assembler {
 public:
  // The object is large (the symbol table): keep it on the heap.
  Assembler(Console& console, FileSystem& files);

  // The dialogue: banner, prompt, the name typed on the console, assembly.
  Result run_dialogue();
  // One assembly, without banner and prompt: the entry of every front end.
  Result run(const Job& job);
  // An assembly of the named files, as the dialogue makes it.
  Result run_files(const FileNames& names);

  const Symbols& symbols() const { return sym_; }

 private:
  void read_name(FileNames& names);
  Result guarded(const Job& job);
  void assemble(const Job& job);
  void define_all(const Job& job);
  void open_pass2(const Job& job);
  void start_pass2(const Job& job);
  void finish(const Job& job);
  void write_formats(const Job& job, Result& result);
  void find_stop_token(const Job& job, Result& result);
  void add_positions(const Job& job);
  void add_warnings(const Job& job, const TemplateUse& use);
  void template_warnings(const Job& job, const TemplateUse& use, uint64_t words);
  void statement_loop();
  void line_begins();
  void line_ends();
  void line_stops();
  void dispatch(Op op);

  void assignment(Kind kind);
  void three_operand(const ThreeOperand& form);
  [[gnu::noinline]] void keep(Kept form, std::string_view text);
  void branch();
  template <bool WordEach>
  void dc_bytes(int site_string, int site_value);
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
  std::string operand_;  // operand buffer
  uint64_t words_ = 0;
  bool pass2_begun_ = false;
  bool fill_skipped_ = false;
  std::vector<Warning> warnings_;
  Records* rec_ = nullptr;
  bool line_open_ = false;  // a line record waits for its end
  Ahead ahead_;             // reading the source once
};

}  // namespace orvik
