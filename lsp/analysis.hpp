// The analysis of one version of a document: a run of the assembler in
// memory on its text (records on, no template, nothing written anywhere), and
// the answers the language server gives from that run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records.hpp"
#include "text.hpp"
#include "tool.hpp"

namespace orvik::lsp {

using json = nlohmann::json;

// The anchor of a site's entry in docs/messages.md: the slug a heading
// "### SITE : TEXT" gets (sites 7 to 32 share one heading).
std::string message_anchor(int site, const std::string& text);
// A heading's slug as GitHub makes it: lower case, punctuation dropped,
// blanks turned into hyphens.
std::string heading_slug(std::string_view heading);

// A value as the hover shows it: "$002a = 42".
std::string hex_and_decimal(int32_t value);
// "$002a", or eight digits past $ffff.
std::string hex(uint32_t v);

// Where a run stopped, and why.
struct Stop {
  int site = 0;  // 0: "Normales Ende"
  int line = 0;  // the line the message names
  std::string text;
  bool limit_hit = false;   // an output file reached the limit of a run in the editor
  Span token;               // the bytes the stop points at, if any
  std::string explanation;  // the core's English help, and its suggestion
  std::string suggestion;
  std::vector<std::string> warnings;  // of a run that ended with "Normales Ende"
};

// The stop and the warnings a run ended with.
Stop stop_of(const ToolResult& r);

// The diagnostics of a run of `text` that ended so (see diagnostics.cpp): its
// error at the token it points at (or its line), then its warnings. `messages_url` is the address
// of docs/messages.md that codes link to, or empty for no link.
json stop_diagnostics(const Stop& stop, std::string_view text, const LineIndex& index, Encoding enc,
                      const std::string& messages_url);

class Analysis {
 public:
  // Assembles `text` and notes what the answers need.
  explicit Analysis(std::string text);

  const std::string& text() const { return text_; }
  int site() const { return site_; }
  int error_line() const { return line_; }

  // The run's error (none after "Normales Ende"); `messages_url` is the
  // address of docs/messages.md that codes link to, or empty for no link.
  json diagnostics(Encoding enc, const std::string& messages_url) const;
  // The outline, as JSON text (an array of DocumentSymbol).
  std::string document_symbols(Encoding enc) const;
  json definition(Position p, Encoding enc, const std::string& uri) const;
  json references(Position p, bool with_declaration, Encoding enc, const std::string& uri) const;
  json hover(Position p, Encoding enc) const;
  // `earlier`: the last analysis of the document that reached further than
  // this one, whose names are offered too, marked as such; or null.
  json completion(Position p, Encoding enc, const Analysis* earlier = nullptr) const;
  json document_highlight(Position p, Encoding enc) const;
  // The edit that renames the symbol at `p`, or an error message in `refusal`.
  json rename(Position p, const std::string& new_name, Encoding enc, const std::string& uri,
              std::string& refusal) const;
  json prepare_rename(Position p, Encoding enc) const;
  // Lines [first, last] (0-based); `addresses_only` leaves the code out.
  json inlay_hints(std::size_t first, std::size_t last, bool addresses_only, Encoding enc) const;
  // `earlier`: as for completion; the lines this run did not reach keep the
  // tokens it gave them while they stand unchanged.
  json semantic_tokens(Encoding enc, const Analysis* earlier = nullptr) const;
  // Whether line `line` (0-based) of `other` has the bytes it has here, and
  // this run reached it.
  bool same_line(const Analysis& other, std::size_t line) const;
  // The token types and modifiers that semantic_tokens numbers.
  static json token_legend();
  json folding_ranges(const Analysis* earlier = nullptr) const;
  json formatting(Encoding enc) const;
  json signature_help(Position p, Encoding enc) const;
  json code_actions(std::size_t first, std::size_t last, Encoding enc,
                    const std::string& uri) const;

  // How far the run got: the pass and line it stopped at, ordered; the
  // greatest value when it ended normally.
  int64_t reach() const;
  // The line (1-based) the run stopped at in pass 1, or 0.
  int pass1_stop() const { return site_ != 0 && records_.pass == 1 ? line_ : 0; }

 private:
  // A name in an operand field that the run evaluated in pass 2, with what
  // it found.
  struct Ref {
    std::size_t line = 0;  // 0-based
    std::size_t begin = 0, end = 0;
    const RefRecord* rec = nullptr;
  };
  // What stands at a document offset.
  struct At {
    enum { None, Reference, Definition, Name, Statement, Number } what = None;
    std::size_t line = 0;
    std::size_t begin = 0, end = 0;  // what stands there
    const Ref* ref = nullptr;
    int entry = -1;    // the symbol entry
    int def_line = 0;  // the definition meant (1-based), 0 for none
  };
  // A part of a line as the records give it, in document offsets.
  struct Part {
    PartKind kind;
    std::size_t begin = 0, end = 0;
  };

  // A definition of a symbol entry the run carried out, in source order: a
  // label, an assignment, or one assignment of an @ name.
  struct Def {
    std::size_t line = 0;  // 0-based
    std::size_t begin = 0, end = 0;
    int entry = -1;
    int32_t value = 0;
    bool known = false;  // the value assigned there is known
    bool label = false;
  };
  // The code a line assembled as the run wrote it: the list file's code
  // columns of the line (or, where the listing was off, its words from the
  // BIN file); at most `groups` groups, `more` set when there were more.
  struct Code {
    bool has = false;
    int32_t address = 0;
    uint64_t bytes = 0;
    std::string text;
    bool more = false;
  };

  At at(Position p, Encoding enc) const;
  // The parts of `line` (0-based) in the order they stand; none for a line
  // the run did not reach.
  std::vector<Part> parts_of(std::size_t line) const;
  LineKind kind_of(std::size_t line) const;
  // A span of the records as a line (0-based) and document offsets.
  bool place(const Span& span, std::size_t& line, std::size_t& begin, std::size_t& end) const;
  // The statement or assigned name of a line, or false.
  bool head_of(std::size_t line, std::size_t& begin, std::size_t& end) const;
  // A line's statement name folded to lower case, or empty.
  std::string statement_of(std::size_t line) const;
  Code code(std::size_t line, std::size_t groups) const;
  // The entries visible at `line`: the local scope in force, the block, the
  // globals and @ names, by name (the one a lookup finds).
  std::map<std::string, const ToolSymbol*> visible_at(std::size_t line) const;
  // The ordinary symbol whose definition opened the local scope at `line`, or -1.
  int opener_at(std::size_t line) const;
  const Def* def_at(std::size_t line, const std::string& name) const;
  void note_scopes();
  struct SemanticToken {
    std::size_t begin, end;  // document offsets
    int type, mods;
  };
  void line_tokens(std::size_t line, std::vector<SemanticToken>& out) const;
  // A line of nothing but a comment.
  bool comment_line(std::size_t line) const;
  // A line of if, else or endif.
  bool conditional_line(std::size_t line) const;
  // Where the run stopped at a name defined twice: the definition before.
  const Def* first_definition() const;
  // The line laid out in the columns of the formatting, or none where it
  // stays as it is.
  std::optional<std::string> formatted_line(std::size_t line) const;
  // A definition or use of an entry.
  struct Place {
    std::size_t line = 0, begin = 0, end = 0;
    bool definition = false;
  };
  // Every definition and use of `entry`, in source order.
  std::vector<Place> places(int entry) const;
  // Whether a lookup on `line` can find `s`.
  bool in_scope(std::size_t line, const ToolSymbol& s) const;
  const ToolSymbol* symbol(int entry) const;
  bool is_label(int line, const std::string& name) const;
  json range(std::size_t line, std::size_t begin, std::size_t end, Encoding enc) const;
  json line_range(std::size_t line, Encoding enc) const;
  json location(const std::string& uri, std::size_t line, std::size_t begin, std::size_t end,
                Encoding enc) const;
  int block_at(std::size_t line) const;
  std::string symbol_detail(const ToolSymbol& s) const;
  std::string symbol_hover(const ToolSymbol& s, const Ref* ref, int def_line) const;
  std::string statement_hover(std::size_t line, const std::string& name) const;

  std::string text_;
  LineIndex index_;
  Span stop_token_;  // the token the run stopped at, if any
  Stop stop_;        // the stop and the warnings, as the diagnostics show them
  std::string suggestion_;
  std::string explanation_;
  int site_ = 0, message_ = 0, line_ = 0;
  std::string message_text_;
  bool limit_hit_ = false;
  std::vector<ToolSymbol> symbols_;
  std::vector<int> by_entry_;  // entry -> index into symbols_, or -1
  Records records_;
  std::vector<const LineRecord*> line_rec_;  // per line (0-based), or null
  std::string bin_;                          // the BIN file after "Normales Ende"
  std::vector<Ref> refs_;                    // sorted by position
  std::vector<std::size_t> block_starts_;    // lines (0-based) of label_block statements
  std::vector<Def> defs_;                    // in source order
  std::vector<int> openers_;                 // per line: opener_at
  std::vector<bool> labels_;                 // per entry: defined by a label
  std::string list_;                         // the list file, when the run left one
  std::vector<std::size_t> list_starts_;     // where each list line begins
  std::vector<int> list_from_;  // per line: the first list line of its code (1-based), or 0
};

}  // namespace orvik::lsp
