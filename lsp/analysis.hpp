// The analysis of one version of a document: a run of the assembler in
// memory on its text (records on, no template, nothing written anywhere), and
// the answers the language server gives from that run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lexer.hpp"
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

// Where a run stopped, and why.
struct Stop {
  int site = 0;  // 0: "Normales Ende"
  int line = 0;  // the line the message names
  std::string text;
  bool limit_hit = false;  // an output file reached the limit of a run in the editor
};

// The diagnostics of a run of `text` that ended so (see diagnostics.cpp): an
// empty list, or its error at its line. `messages_url` is the address of
// docs/messages.md that codes link to, or empty for no link.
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
  json document_symbols(Encoding enc) const;
  json definition(Position p, Encoding enc, const std::string& uri) const;
  json references(Position p, bool with_declaration, Encoding enc, const std::string& uri) const;
  json hover(Position p, Encoding enc) const;
  json completion(Position p, Encoding enc) const;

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
    const Token* token = nullptr;
    const Ref* ref = nullptr;
    const struct Number* number = nullptr;
    int entry = -1;    // the symbol entry
    int def_line = 0;  // the definition meant (1-based), 0 for none
  };

  At at(Position p, Encoding enc) const;
  const ToolSymbol* symbol(int entry) const;
  // The name defined on `line` (1-based) for entry `entry`, or null.
  const Token* def_token(int line, const std::string& name) const;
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
  std::vector<LineParts> parts_;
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
};

}  // namespace orvik::lsp
