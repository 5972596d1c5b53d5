// The in-memory entry for tools (the playground, the language server): one
// call assembles source bytes held in memory and hands back everything a
// tool shows, with no file system and no console of its own. This header is
// all a tool needs of the assembler: the input, the result with its records,
// symbols and warnings, and the limits a tool shows or checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format_list.hpp"
#include "isa.hpp"
#include "records.hpp"

namespace orvik {

// The limits.
// The bytes an in-memory run lets each output file grow to.
inline constexpr std::size_t kToolFileLimit = 16u << 20;
// The depths that the padded formats take (--depth), in words.
inline constexpr std::size_t kDepthMin = 1;
inline constexpr std::size_t kDepthMax = kMemoryWords;
// The source's own extension; the outputs are named after the source with
// it replaced (with_extension).
inline constexpr std::string_view kSourceExtension = ".mac";
// The extensions of the list file and the BIN file, after the source's base
// name, and the fixed names of the memory image, the template and the
// template as filled.
inline constexpr std::string_view kListExtension = ".lst";
inline constexpr std::string_view kBinExtension = ".bin";
inline constexpr std::string_view kImageName = "mem.mem";
inline constexpr std::string_view kTemplateName = "mem.org";
inline constexpr std::string_view kFilledName = "mem.sch";

// The kinds of ToolSymbol::kind (negated while the value is unresolved).
inline constexpr int kSymbolLocal = 1;   // begins with "_"; scope: ToolSymbol::scope
inline constexpr int kSymbolBlock = 2;   // one colon or "=": visible in its label block
inline constexpr int kSymbolGlobal = 3;  // two colons or "==": visible everywhere
inline constexpr int kSymbolAt = 4;      // begins with "@": redefinable
// A kind without the sign of an unresolved value.
constexpr int resolved_kind(int kind) { return kind < 0 ? -kind : kind; }

struct ToolInput {
  std::string source;                  // the source file's bytes
  std::string file_name = "prog.mac";  // its name: the outputs' names follow it
  std::optional<std::string> templ;    // the template's bytes; none: no fill
  std::vector<Definition> definitions;
  std::vector<Format> formats;              // format files, each once
  std::size_t depth = 0;                    // as --depth; 0 for none
  std::size_t file_limit = kToolFileLimit;  // per output file; 0 for none
  bool records = false;                     // per-line and per-reference records
};

struct ToolFile {
  std::string name;  // as the command line names it
  std::string bytes;
  // What it is: "list", "bin", "image", "filled", or the format's name.
  std::string role;
};

struct ToolSymbol {
  int entry = 0;  // its index in the symbol table
  std::string name;
  int kind = 0;  // 1 local, 2 block, 3 global, 4 @-name; negative: unresolved
  int32_t value = 0;
  int line = 0;               // the line that last defined it; 0 for none (@, @@, definitions)
  int block = 0;              // the label block it stands in, counted from 0
  int scope = -1;             // for a local: the entry whose definition opened its scope, or -1
  bool command_line = false;  // defined by a definition of the input (-D)
};

struct ToolResult {
  int site = 0;     // the message line: site, message number, text and line;
  int message = 0;  // site -1 when the program was longer than the depth
  std::string text;
  int line = 0;
  std::string console;              // what the run wrote on its console
  std::vector<ToolFile> files;      // list, BIN, image, filled template, formats
  std::vector<ToolSymbol> symbols;  // the table as the run left it, separators left out
  Records records;                  // when asked for
  uint64_t words = 0;               // words of the memory image
  bool limit_hit = false;           // a file reached the limit (site 42)
  std::string unwritten;            // a format file that could not be made
  // The token at fault, where the site has one (token_span.line 0 if not).
  Span token_span;
  std::string token;              // its bytes as they stand in the source
  std::string explanation;        // English, one sentence, the token quoted as 'name'
  std::string suggestion;         // English, one sentence; empty for none
  std::vector<Warning> warnings;  // of a run that ended with "Normales Ende"
  // With records: the byte offset in the source where each of its lines
  // starts (line n at [n - 1]), as the reader divides lines.
  std::vector<uint64_t> line_starts;
};

ToolResult assemble_in_memory(const ToolInput& input);

// The names that a name used in the operands of each source line finds, by
// the assembler's scope rules: the locals of the scope open there, the
// names of its label block with the globals they leave visible (and `@`,
// `@@`), and the @-names assigned on an earlier line. Entries are
// ToolSymbol::entry values; it needs the run's records.
struct VisibleNames {
  struct Scope {
    int block = 0;            // index into blocks
    std::vector<int> locals;  // the locals a lookup there finds
  };
  struct Line {
    int scope = 0;  // index into scopes
    int at = 0;     // how many of at_names are visible there
  };
  std::vector<std::vector<int>> blocks;  // per label block
  std::vector<Scope> scopes;
  std::vector<int> at_names;  // in the order of their first assignment
  std::vector<Line> lines;    // per source line, line n at [n - 1]
};
VisibleNames visible_names(const ToolResult& result);

// The entries visible at source line `line`, ascending: one per name.
std::vector<int> visible_entries(const ToolResult& result, int line);

// `NAME[=VALUE]` of a command-line definition: the name folded to lower case
// and checked, the value a number of the language (1 when not given).
// Returns an empty string, or what is wrong.
std::string parse_definition(const std::string& text, Definition& out);

// Definitions that together fit the symbol table (names given once, no more
// than it holds). Returns an empty string, or what is wrong.
std::string check_definitions(const std::vector<Definition>& definitions);

// `path` with the extension of its last component replaced by `ext` (".lst"),
// or `ext` added when it has none; a leading full stop is no extension.
std::string with_extension(const std::string& path, const std::string& ext);

}  // namespace orvik
