/*
 * Runs the assembler once in memory over a document's text and turns the records of that run into
 * a language server's answers: diagnostics, outline, definition, references, hover and completion.
 * The constructor does the run and builds the tables, and the const queries after it read them
 * without changing them. Places are kept as zero-based lines and byte offsets into the whole text,
 * and become columns in the client's encoding when JSON is written. A cursor position goes through
 * at(), which names the thing under it, and definition, references and hover work from that
 * result. Completion finds its own place on the line and may borrow names and line parts from an
 * earlier run that got further.
 */
#include "analysis.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

namespace orvik::lsp {

namespace {

// LSP's kinds of symbols and completion items that the answers use.
enum SymbolKind { kNamespace = 3, kFunction = 12, kVariable = 13, kConstant = 14 };
enum CompletionKind { kItemFunction = 3, kItemVariable = 6, kItemKeyword = 14, kItemConstant = 21 };

// Writes 16 digits for values up to $ffff and 32 beyond, highest bit first. 5 gives
// %0000000000000101, and a negative number cast to unsigned gets all 32.
std::string binary(uint32_t v) {
  std::string s;
  const int bits = v > 0xffffu ? 32 : 16;
  for (int i = bits - 1; i >= 0; --i) s.push_back((v >> i) & 1u ? '1' : '0');
  return "%" + s;
}

// A name without one of the three prefixes opens a new local scope where it is defined;
// note_scopes and the outline both rest on this test. An empty name is not ordinary, which also
// keeps name[0] from being read on it.
bool ordinary(const std::string& name) {
  return !name.empty() && name[0] != '_' && name[0] != '.' && name[0] != '@';
}

// A name folded to lower case, as the reader folds it.
std::string folded(std::string name) {
  // Bytes outside A to Z stay as they are, so the length does not change and UTF-8 sequences
  // survive.
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  return name;
}

// The value of a number or character constant, as the assembler reads it:
// the value an assignment of it gets.
std::optional<int32_t> literal_value(const std::string& literal) {
  // The literal is pasted into a one-line source below, so a line break in it would add a second
  // statement. Literals of more than 64 bytes are refused too.
  if (literal.empty() || literal.size() > 64 ||
      literal.find_first_of("\n\r;,") != std::string::npos)
    return std::nullopt;
  ToolInput in;
  // For 'a' the source becomes v = 'a' and the answer is the value the table then holds for v.
  // Using the assembler itself keeps the hover in step with its rules for numbers; a literal it
  // stops on gives no value.
  in.source = "v = " + literal + "\n";
  const ToolResult r = assemble_in_memory(in);
  if (r.site != 0) return std::nullopt;
  for (const ToolSymbol& s : r.symbols)
    if (s.name == "v") return s.value;
  return std::nullopt;
}

// The site of a name defined twice.
constexpr int kSiteDuplicate = 75;

}  // namespace

// Keeps ASCII letters in lower case, digits, underscores and hyphens, turns each space into a
// hyphen and drops the rest. Neighbouring hyphens are not merged: "75 : Name" loses its colon,
// keeps both spaces as hyphens and gives "75--name".
std::string heading_slug(std::string_view heading) {
  std::string s;
  for (char c : heading) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
      s.push_back(c);
    else if (c == ' ')
      s.push_back('-');
  }
  return s;
}

// Sites 7 to 32 share one form of heading, so the number in the anchor is the range and not the
// site: site 12 with the text "X y" gives "7-to-32--x-y". Other sites put their own number there.
std::string message_anchor(int site, const std::string& text) {
  if (site >= 7 && site <= 32) return heading_slug("7 to 32 : " + text);
  return heading_slug(std::to_string(site) + " : " + text);
}

// Four digits up to $ffff and eight above, so the longest result is nine characters and fits the
// buffer with its terminator.
std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, v > 0xffffu ? "$%08x" : "$%04x", v);
  return b;
}

// The hexadecimal half shows the 32-bit pattern and the decimal half the signed value: -1 gives
// "$ffffffff = -1".
std::string hex_and_decimal(int32_t value) {
  return hex(static_cast<uint32_t>(value)) + " = " + std::to_string(value);
}

// The index is built from text_, not from the parameter, which has been moved from by then; text_
// must therefore stay declared before index_ in the class, as members are initialised in
// declaration order.
Analysis::Analysis(std::string text) : text_(std::move(text)), index_(text_) {
  ToolInput in;
  in.source = text_;
  in.records = true;
  ToolResult r = assemble_in_memory(in);
  const std::string list_name = with_extension(in.file_name, ".lst");
  const std::string bin_name = with_extension(in.file_name, ".bin");
  // Taken while the result is still whole: the moves below carry off its strings, symbols and
  // records.
  stop_ = stop_of(r);
  site_ = r.site;
  message_ = r.message;
  line_ = r.line;
  message_text_ = r.text;
  stop_token_ = r.token_span;
  suggestion_ = std::move(r.suggestion);
  explanation_ = std::move(r.explanation);
  limit_hit_ = r.limit_hit;
  symbols_ = std::move(r.symbols);
  records_ = std::move(r.records);
  // The files are picked by name, so one the run did not hand back leaves its string empty. code()
  // tests for that before it reads either.
  for (ToolFile& f : r.files) {
    if (f.name == bin_name) bin_ = std::move(f.bytes);
    if (f.name == list_name) list_ = std::move(f.bytes);
  }
  // Byte offsets where the list file's lines begin; line k, counted from 1, is at index k - 1. The
  // loop stops before the last byte so that a final line break opens no empty line: "ab\ncd\n"
  // gives 0 and 3.
  if (!list_.empty()) {
    list_starts_.push_back(0);
    for (std::size_t i = 0; i + 1 < list_.size(); ++i)
      if (list_[i] == '\n') list_starts_.push_back(i + 1);
  }

  // Maps a table entry to its index in symbols_, with -1 for an entry no symbol has. The size
  // comes from the highest entry, as the numbers need not be dense.
  int entries = 0;
  for (const ToolSymbol& s : symbols_) entries = std::max(entries, s.entry + 1);
  by_entry_.assign(static_cast<std::size_t>(entries), -1);
  for (std::size_t i = 0; i < symbols_.size(); ++i)
    by_entry_[static_cast<std::size_t>(symbols_[i].entry)] = static_cast<int>(i);

  // A null pointer here marks a line the run kept no record of, for example one after the stop.
  // The pointers lead into records_.lines, so records_ must have its final contents before this
  // and must not be changed afterwards.
  line_rec_.assign(index_.lines(), nullptr);
  for (const LineRecord& l : records_.lines)
    if (l.line >= 1 && static_cast<std::size_t>(l.line) <= line_rec_.size())
      line_rec_[static_cast<std::size_t>(l.line - 1)] = &l;

  // The label blocks: each label_block statement the run carried out.
  for (const LineRecord& l : records_.lines)
    if (l.kind == LineKind::LabelBlock && !l.off && l.line >= 1 &&
        static_cast<std::size_t>(l.line) <= index_.lines())
      block_starts_.push_back(static_cast<std::size_t>(l.line - 1));

  // The references of pass 2 where their names stand.
  for (const RefRecord& rec : records_.refs) {
    std::size_t line, begin, end;
    if (!place(rec.span, line, begin, end)) continue;
    refs_.push_back({line, begin, end, &rec});
  }
  // Sorted by offset in the whole text because at() finds the reference under the cursor by binary
  // search.
  std::sort(refs_.begin(), refs_.end(),
            [](const Ref& a, const Ref& b) { return a.begin < b.begin; });

  // Where each listed line's code begins in the list file: after the echo of
  // the line listed before it.
  list_from_.assign(index_.lines(), 0);
  int listed = 0;
  for (const LineRecord& l : records_.lines)
    if (l.list_line > 0 && l.line >= 1 && static_cast<std::size_t>(l.line) <= list_from_.size()) {
      list_from_[static_cast<std::size_t>(l.line - 1)] = listed + 1;
      listed = l.list_line;
    }

  // The definitions the run carried out, in source order; on a line of an
  // assignment its head is the assigned name, every other one a label.
  for (const DefRecord& d : records_.defs) {
    std::size_t line, begin, end;
    if (!place(d.span, line, begin, end)) continue;
    // On an assignment line the definition is the assigned name when it begins where the head
    // begins. A label on the same line begins elsewhere and is still marked as a label.
    std::size_t hb = 0, he = 0;
    const bool assigned =
        kind_of(line) == LineKind::Assignment && head_of(line, hb, he) && hb == begin;
    defs_.push_back({line, begin, end, d.entry, d.value, d.kind >= 0, !assigned});
  }
  labels_.assign(by_entry_.size(), false);
  for (const Def& d : defs_)
    if (d.label && d.entry >= 0 && static_cast<std::size_t>(d.entry) < labels_.size())
      labels_[static_cast<std::size_t>(d.entry)] = true;
  // Comes last, since it reads the block starts, the definitions and the entry map filled above.
  note_scopes();
}

// One pass down the lines with a cursor in block_starts_ and another in defs_. Both lists must be
// in line order, or a cursor would stay on an item already passed and the scopes below it would be
// wrong.
void Analysis::note_scopes() {
  // The local scope in force on each line: opened by the last ordinary name
  // defined at or above it in its block.
  openers_.assign(index_.lines(), -1);
  std::size_t next_def = 0, next_block = 0;
  int opener = -1;
  for (std::size_t l = 0; l < openers_.size(); ++l) {
    // The scope is closed before the definitions of the same line are looked at, so a name defined
    // on the line that starts a block already opens a scope in the new block.
    if (next_block < block_starts_.size() && block_starts_[next_block] == l) {
      opener = -1;
      ++next_block;
    }
    for (; next_def < defs_.size() && defs_[next_def].line == l; ++next_def) {
      const ToolSymbol* s = symbol(defs_[next_def].entry);
      if (s && ordinary(s->name)) opener = s->entry;
    }
    openers_[l] = opener;
  }
}

bool Analysis::place(const Span& span, std::size_t& line, std::size_t& begin,
                     std::size_t& end) const {
  if (span.line < 1 || static_cast<std::size_t>(span.line) > index_.lines()) return false;
  line = static_cast<std::size_t>(span.line - 1);
  const std::size_t b = index_.begin(line), e = index_.end(line);
  begin = std::min(b + static_cast<std::size_t>(std::max(span.begin, 0)), e);
  end = std::min(b + static_cast<std::size_t>(std::max(span.end, 0)), e);
  return true;
}

// Gives copies with offsets into the whole text, clamped to the line's end, so a caller may shift
// them as completion() does. A line without a record has no parts.
std::vector<Analysis::Part> Analysis::parts_of(std::size_t line) const {
  std::vector<Part> out;
  const LineRecord* r = line < line_rec_.size() ? line_rec_[line] : nullptr;
  if (!r) return out;
  const std::size_t b = index_.begin(line), e = index_.end(line);
  for (const LinePart& p : records_.parts_of(*r))
    out.push_back({p.kind, std::min(b + static_cast<std::size_t>(p.begin), e),
                   std::min(b + static_cast<std::size_t>(p.end), e)});
  return out;
}

// Blank also stands for a line without a record, so a caller that must tell the two apart has to
// look at line_rec_.
LineKind Analysis::kind_of(std::size_t line) const {
  const LineRecord* r = line < line_rec_.size() ? line_rec_[line] : nullptr;
  return r ? r->kind : LineKind::Blank;
}

// On false the outputs are left as they were.
bool Analysis::head_of(std::size_t line, std::size_t& begin, std::size_t& end) const {
  for (const Part& p : parts_of(line))
    if (p.kind == PartKind::Head) {
      begin = p.begin;
      end = p.end;
      return true;
    }
  return false;
}

// The head of an assignment or a label is no statement name, so those lines give an empty string.
// Folding makes the result fit the lookup in find_mnemonic whatever case the source uses.
std::string Analysis::statement_of(std::size_t line) const {
  const LineKind k = kind_of(line);
  std::size_t b, e;
  if (k == LineKind::Assignment || k == LineKind::Label || !head_of(line, b, e)) return {};
  return folded(text_.substr(b, e - b));
}

bool Analysis::comment_line(std::size_t line) const {
  if (kind_of(line) != LineKind::Blank) return false;
  for (const Part& p : parts_of(line))
    if (p.kind == PartKind::Comment) return true;
  return false;
}

// Works when the run stopped on a name defined twice, and takes that name from the stop's token.
// The name is folded before it is compared with the table. Null means another kind of stop, a
// token without a place, or no earlier definition in scope.
const Analysis::Def* Analysis::first_definition() const {
  std::size_t stop, begin, end;
  if (site_ != kSiteDuplicate || !place(stop_token_, stop, begin, end)) return nullptr;
  const std::string name = folded(text_.substr(begin, end - begin));
  for (const Def& d : defs_) {
    // Definitions stand in line order, so from here on none lies before the stop.
    if (d.line >= stop) break;
    const ToolSymbol* s = symbol(d.entry);
    if (s && s->name == name && in_scope(stop, *s)) return &d;
  }
  return nullptr;
}

bool Analysis::conditional_line(std::size_t line) const {
  return kind_of(line) == LineKind::Conditional;
}

// Tells whether this run has a record of the line and the other text holds the same bytes at the
// same line number. The records of this run may then be used for that line of the other document.
bool Analysis::same_line(const Analysis& other, std::size_t line) const {
  if (line >= index_.lines() || line >= other.index_.lines() || !line_rec_[line]) return false;
  const std::string_view mine(text_.data() + index_.begin(line),
                              index_.end(line) - index_.begin(line));
  const std::string_view theirs(other.text_.data() + other.index_.begin(line),
                                other.index_.end(line) - other.index_.begin(line));
  return mine == theirs;
}

int64_t Analysis::reach() const {
  if (site_ == 0) return INT64_MAX;
  return (records_.pass == 2 ? int64_t{1} << 32 : 0) + line_;
}

// The line counts from 0 here, and the name must be spelled as in the symbol table. The binary
// search needs defs_ in line order; the loop after it is there because one line can define several
// names.
const Analysis::Def* Analysis::def_at(std::size_t line, const std::string& name) const {
  auto it = std::lower_bound(defs_.begin(), defs_.end(), line,
                             [](const Def& d, std::size_t l) { return d.line < l; });
  for (; it != defs_.end() && it->line == line; ++it) {
    const ToolSymbol* s = symbol(it->entry);
    if (s && s->name == name) return &*it;
  }
  return nullptr;
}

// Gives at most `groups` groups of hex digits, from the list file when the line was listed and
// otherwise from the BIN file. `has` stays false for a line that is switched off, produced no
// bytes or has no record, and when neither file can supply the code.
Analysis::Code Analysis::code(std::size_t line, std::size_t groups) const {
  Code c;
  if (line >= line_rec_.size() || !line_rec_[line]) return c;
  const LineRecord& r = *line_rec_[line];
  if (r.off || r.bytes == 0) return c;
  c.address = r.address;
  c.bytes = r.bytes;
  std::size_t n = 0;
  auto group = [&](std::string_view g) {
    // The limit is tested when a further group turns up, so a line with exactly `groups` groups is
    // shown in full and `more` stays false.
    if (n == groups) {
      c.more = true;
      return false;
    }
    if (n++) c.text += ' ';
    c.text += g;
    return true;
  };
  if (r.list_line > 0 && !list_.empty() && list_from_[line] > 0) {
    c.has = true;
    for (int k = list_from_[line]; k <= r.list_line; ++k) {
      if (static_cast<std::size_t>(k) > list_starts_.size()) break;
      const std::size_t b = list_starts_[static_cast<std::size_t>(k - 1)];
      std::size_t e = list_.find('\n', b);
      if (e == std::string::npos) e = list_.size();
      // The code columns: between the two counters and the echo.
      std::string_view cols(list_.data() + b, e - b);
      // The start is clamped to the line's length because substr throws when it begins past the
      // end. A list line shorter than 20 characters thus gives no groups.
      cols = cols.substr(std::min<std::size_t>(cols.size(), 20), 20);
      for (std::size_t i = 0; i < cols.size();) {
        while (i < cols.size() && cols[i] == ' ') ++i;
        std::size_t j = i;
        while (j < cols.size() && cols[j] != ' ') ++j;
        if (j > i && !group(cols.substr(i, j - i))) return c;
        i = j;
      }
    }
    return c;
  }
  // The whole line must lie inside the BIN file, since the loop below indexes it without further
  // checks.
  if (bin_.empty() || r.offset + r.bytes > bin_.size()) return c;
  c.has = true;
  // Two bytes make one group, first byte first, and an odd last byte stands alone: 12 34 56 gives
  // "1234 56".
  for (uint64_t i = 0; i < r.bytes; i += 2) {
    char b[8];
    const unsigned hi = static_cast<unsigned char>(bin_[r.offset + i]);
    if (i + 1 < r.bytes)
      std::snprintf(b, sizeof b, "%04x",
                    hi << 8 | static_cast<unsigned char>(bin_[r.offset + i + 1]));
    else
      std::snprintf(b, sizeof b, "%02x", hi);
    if (!group(b)) break;
  }
  return c;
}

// Null for an entry outside the table or without a symbol, so callers can pass -1 on unchecked.
// The pointer leads into symbols_ and lives as long as this object keeps it.
const ToolSymbol* Analysis::symbol(int entry) const {
  if (entry < 0 || static_cast<std::size_t>(entry) >= by_entry_.size()) return nullptr;
  const int i = by_entry_[static_cast<std::size_t>(entry)];
  return i < 0 ? nullptr : &symbols_[static_cast<std::size_t>(i)];
}

// Takes a line counted from 1, as ToolSymbol holds it, while def_at counts from 0; a symbol
// without a defining line is no label.
bool Analysis::is_label(int line, const std::string& name) const {
  const Def* d = line >= 1 ? def_at(static_cast<std::size_t>(line - 1), name) : nullptr;
  return d && d->label;
}

namespace {

json position_json(std::size_t line, int character) {
  json p(json::value_t::object);
  p["line"] = line;
  p["character"] = character;
  return p;
}

json range_json(json start, json end) {
  json r(json::value_t::object);
  r["start"] = std::move(start);
  r["end"] = std::move(end);
  return r;
}

}  // namespace

// Both offsets count from the start of the text and must lie on the given line, as each is turned
// into a column of that line.
json Analysis::range(std::size_t line, std::size_t begin, std::size_t end, Encoding enc) const {
  return range_json(position_json(line, index_.column(text_, line, begin, enc)),
                    position_json(line, index_.column(text_, line, end, enc)));
}

json Analysis::line_range(std::size_t line, Encoding enc) const {
  return range(line, index_.begin(line), index_.end(line), enc);
}

json Analysis::location(const std::string& uri, std::size_t line, std::size_t begin,
                        std::size_t end, Encoding enc) const {
  return {{"uri", uri}, {"range", range(line, begin, end, enc)}};
}

int Analysis::block_at(std::size_t line) const {
  return static_cast<int>(std::upper_bound(block_starts_.begin(), block_starts_.end(), line) -
                          block_starts_.begin());
}

json Analysis::diagnostics(Encoding enc, const std::string& messages_url) const {
  return stop_diagnostics(stop_, text_, index_, enc, messages_url);
}

// A label shows its address alone, such as "$0010", and another symbol reads "= 16 ($0010)". The
// kind is tested first because an unresolved symbol has no value worth showing.
std::string Analysis::symbol_detail(const ToolSymbol& s) const {
  if (s.kind < 0) return "unresolved";
  const uint32_t v = static_cast<uint32_t>(s.value);
  std::string d =
      is_label(s.line, s.name) ? hex(v) : "= " + std::to_string(s.value) + " (" + hex(v) + ")";
  if (resolved_kind(s.kind) == kSymbolGlobal) d += " global";
  return d;
}

namespace {

// The outline is written as JSON text straight away, byte for byte as
// json::dump would write its tree (members in the order of their names):
// for a long document the tree of thousands of objects, each a map, costs
// several times more to build, write and free than the text.

// `s` as a JSON string.
void append_string(std::string& out, const std::string& s) {
  const bool plain = std::all_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
  });
  // Text that needs escaping or holds bytes beyond ASCII goes through the JSON library. The
  // replace handler matters: with the default one, a byte sequence that is not valid UTF-8 would
  // throw.
  if (!plain) {
    out += json(s).dump(-1, ' ', false, json::error_handler_t::replace);
    return;
  }
  out += '"';
  out += s;
  out += '"';
}

void append_position(std::string& out, std::size_t line, int character) {
  out += "{\"character\":";
  out += std::to_string(character);
  out += ",\"line\":";
  out += std::to_string(line);
  out += '}';
}

// A symbol of the outline; `children` is the text of its children, each
// after a comma.
void append_symbol(std::string& out, std::string_view children, const std::string& name,
                   const std::string& detail, int kind, std::size_t first, std::size_t last,
                   int last_character, std::size_t line, int begin, int end) {
  out += "{\"children\":[";
  if (!children.empty()) out += children.substr(1);
  out += "],\"detail\":";
  append_string(out, detail);
  out += ",\"kind\":";
  out += std::to_string(kind);
  out += ",\"name\":";
  append_string(out, name);
  out += ",\"range\":{\"end\":";
  append_position(out, last, last_character);
  out += ",\"start\":";
  append_position(out, first, 0);
  out += "},\"selectionRange\":{\"end\":";
  append_position(out, line, end);
  out += ",\"start\":";
  append_position(out, line, begin);
  out += "}}";
}

}  // namespace

// Gathers nodes per block first, then hangs the locals under their openers, adds the @
// assignments, sorts by line and writes the text. The order counts: the locals are placed through
// node indices, which hold until the sort moves the nodes.
std::string Analysis::document_symbols(Encoding enc) const {
  const std::size_t last = index_.lines() - 1;
  const std::size_t blocks = block_starts_.size() + 1;
  auto block_first = [&](std::size_t k) { return k == 0 ? 0 : block_starts_[k - 1]; };
  auto block_last = [&](std::size_t k) {
    return k + 1 < blocks ? std::max(block_starts_[k], block_first(k) + 1) - 1 : last;
  };
  auto line_end = [&](std::size_t l) { return index_.column(text_, l, index_.end(l), enc); };
  // The symbols of each block, each with its children; table order is the
  // order of the source.
  struct Node {
    const ToolSymbol* s;
    std::size_t first, last;
    std::string children;      // as append_symbol takes them
    const Def* def = nullptr;  // an @ name's assignment
  };
  std::vector<std::vector<Node>> in_block(blocks);
  // An index and not a pointer, because adding a node may move the others in memory.
  std::vector<long> opener_of(blocks, -1);  // the node of the scope in force
  // entry -> (block, node) of the symbols that open a scope
  std::vector<std::pair<std::size_t, std::size_t>> where(by_entry_.size(), {blocks, 0});
  // Null when the entry opened no scope or opened it in another block; the starting value `blocks`
  // equals no block's number. The pointer holds until the next node is added to that block.
  auto opener = [&](int entry, std::size_t k) -> Node* {
    if (entry < 0 || static_cast<std::size_t>(entry) >= where.size()) return nullptr;
    const auto& w = where[static_cast<std::size_t>(entry)];
    return w.first == k ? &in_block[k][w.second] : nullptr;
  };
  for (const ToolSymbol& s : symbols_) {
    if (s.line <= 0 || s.name.empty() || s.name[0] == '@') continue;
    const std::size_t k =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(s.block, 0)), blocks - 1);
    const std::size_t l = std::min<std::size_t>(static_cast<std::size_t>(s.line - 1), last);
    if (s.name[0] == '_') {
      // Stretches the opener's range to take in the local. A local without an opener in this block
      // goes on to the last branch and becomes a node of its own.
      if (Node* o = opener(s.scope, k)) {
        o->last = std::max(o->last, l);
        continue;  // listed under it below
      }
    }
    if (ordinary(s.name)) {
      // The scope before it ends on the line before.
      if (opener_of[k] >= 0) {
        Node& before = in_block[k][static_cast<std::size_t>(opener_of[k])];
        before.last = l > before.first ? l - 1 : before.first;
      }
      opener_of[k] = static_cast<long>(in_block[k].size());
      if (s.entry >= 0 && static_cast<std::size_t>(s.entry) < where.size())
        where[static_cast<std::size_t>(s.entry)] = {k, in_block[k].size()};
      in_block[k].push_back({&s, l, std::max(l, block_last(k)), std::string()});
    } else {
      in_block[k].push_back({&s, l, l, std::string()});
    }
  }
  std::string detail;
  auto append_entry = [&](std::string& out, const ToolSymbol& s, std::size_t first, std::size_t to,
                          const Def* d, std::string_view children) {
    const std::size_t l =
        d ? d->line : std::min<std::size_t>(static_cast<std::size_t>(s.line - 1), last);
    // Without a definition record the entry still appears, with the whole line as its selection.
    if (!d) d = def_at(l, s.name);
    const bool label = d && d->label;
    const int kind = s.name[0] == '@' ? kVariable : label ? kFunction : kConstant;
    if (s.name[0] == '@')
      detail = d && d->known ? "= " + std::to_string(d->value) + " (" +
                                   hex(static_cast<uint32_t>(d->value)) + ")"
                             : std::string("unresolved");
    else
      detail = symbol_detail(s);
    const std::size_t b = d ? d->begin : index_.begin(l), e = d ? d->end : index_.end(l);
    out += ',';
    append_symbol(out, children, s.name, detail, kind, first, to, line_end(to), l,
                  index_.column(text_, l, b, enc), index_.column(text_, l, e, enc));
  };
  // The locals, in order, under their openers.
  for (const ToolSymbol& s : symbols_) {
    // Locals that found no opener already have their own nodes and are passed over here. The split
    // holds as long as an opener stands before its locals in the table, since the first loop
    // looked for it at that moment.
    if (s.line <= 0 || s.name.empty() || s.name[0] != '_') continue;
    const std::size_t k =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(s.block, 0)), blocks - 1);
    Node* o = opener(s.scope, k);
    if (!o) continue;
    const std::size_t l = std::min<std::size_t>(static_cast<std::size_t>(s.line - 1), last);
    append_entry(o->children, s, l, l, nullptr, {});
  }
  // The @ names at each assignment, with the value assigned there.
  for (const Def& d : defs_) {
    const ToolSymbol* s = symbol(d.entry);
    // The location counters @ and @@ are left out. Other @ names get one node per assignment, so a
    // name assigned three times is listed three times, each with its own value.
    if (!s || s->name.size() < 2 || s->name[0] != '@' || s->name == "@@") continue;
    const std::size_t k =
        std::min<std::size_t>(static_cast<std::size_t>(block_at(d.line)), blocks - 1);
    in_block[k].push_back({s, d.line, d.line, std::string(), &d});
  }
  // Brings the @ nodes, added last, in among the symbols; nodes on the same line keep the order
  // they were added in. The indices in `where` and `opener_of` are void after this.
  for (auto& nodes : in_block)
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const Node& a, const Node& b) { return a.first < b.first; });
  std::string top, members;
  for (std::size_t k = 0; k < blocks; ++k) {
    members.clear();
    for (const Node& n : in_block[k])
      append_entry(members, *n.s, n.first, n.last, n.def, n.children);
    // A document without label_block gets a flat list. Otherwise each block wraps its members, and
    // block 0 is left out when nothing was found before the first label_block.
    if (blocks == 1) return "[" + (members.empty() ? members : members.substr(1)) + "]";
    if (k == 0 && members.empty()) continue;
    const std::size_t first = block_first(k), to = block_last(k);
    top += ',';
    append_symbol(top, members, "block " + std::to_string(k),
                  k == 0 ? std::string("before the first label_block")
                         : "label_block, line " + std::to_string(first + 1),
                  kNamespace, first, to, line_end(to), first,
                  index_.column(text_, first, index_.begin(first), enc), line_end(first));
  }
  return top.empty() ? "[]" : "[" + top.substr(1) + "]";
}

// Tries references first, then definitions, then the parts of the line, and the first match wins.
// A position outside the document gives an At without an entry.
Analysis::At Analysis::at(Position p, Encoding enc) const {
  At a;
  if (p.line < 0 || static_cast<std::size_t>(p.line) >= index_.lines()) return a;
  const std::size_t line = static_cast<std::size_t>(p.line);
  const std::size_t off = index_.offset(text_, p, enc);
  a.line = line;
  // The end counts as inside, so a cursor right behind a name still finds it.
  auto inside = [off](std::size_t b, std::size_t e) { return off >= b && off <= e; };
  // A reference the run evaluated.
  auto it = std::upper_bound(refs_.begin(), refs_.end(), off,
                             [](std::size_t o, const Ref& r) { return o < r.begin; });
  // The candidate is the last reference that begins at or before the cursor. With names at 10 to
  // 13 and 14 to 17, offset 13 finds the first and offset 14 the second.
  if (it != refs_.begin()) {
    const Ref& r = *(it - 1);
    if (r.line == line && inside(r.begin, r.end)) {
      a.what = At::Reference;
      a.ref = &r;
      a.begin = r.begin;
      a.end = r.end;
      a.entry = r.rec->entry;
      // The definition this very use saw, which for a redefinable name can differ from one
      // reference to the next; 0 stands for none.
      a.def_line = r.rec->entry >= 0 ? r.rec->def_line : 0;
      return a;
    }
  }
  // A name defined on this line.
  for (const Def& d : defs_)
    if (d.line == line && inside(d.begin, d.end)) {
      a.what = At::Definition;
      a.begin = d.begin;
      a.end = d.end;
      a.entry = d.entry;
      a.def_line = static_cast<int>(line + 1);
      return a;
    }
  const LineKind kind = kind_of(line);
  for (const Part& part : parts_of(line)) {
    if (!inside(part.begin, part.end)) continue;
    a.begin = part.begin;
    a.end = part.end;
    if (part.kind == PartKind::Head && kind != LineKind::Assignment && kind != LineKind::Label) {
      a.what = At::Statement;
      return a;
    }
    if (part.kind == PartKind::Number || part.kind == PartKind::String) {
      a.what = At::Number;  // a character constant is a string part too
      return a;
    }
  }
  return a;
}

json Analysis::definition(Position p, Encoding enc, const std::string& uri) const {
  const At a = at(p, enc);
  // Answers null when the cursor is on no known name or the name has no defining line.
  if (a.entry < 0 || a.def_line <= 0) return nullptr;
  const ToolSymbol* s = symbol(a.entry);
  if (!s) return nullptr;
  const std::size_t l = static_cast<std::size_t>(a.def_line - 1);
  if (l >= index_.lines()) return nullptr;
  const Def* t = def_at(l, s->name);
  if (t) return json::array({location(uri, l, t->begin, t->end, enc)});
  // Without a definition record on that line, the whole line serves as the target.
  return json::array({location(uri, l, index_.begin(l), index_.end(l), enc)});
}

json Analysis::references(Position p, bool with_declaration, Encoding enc,
                          const std::string& uri) const {
  json out = json::array();
  const At a = at(p, enc);
  if (a.entry < 0) return out;
  const ToolSymbol* s = symbol(a.entry);
  if (with_declaration && s && a.def_line > 0) {
    const Def* t = def_at(static_cast<std::size_t>(a.def_line - 1), s->name);
    if (t)
      out.push_back(location(uri, static_cast<std::size_t>(a.def_line - 1), t->begin, t->end, enc));
  }
  for (const Ref& r : refs_)
    if (r.rec->entry == a.entry && r.rec->def_line == a.def_line)
      out.push_back(location(uri, r.line, r.begin, r.end, enc));
  return out;
}

std::string Analysis::symbol_hover(const ToolSymbol& s, const Ref* ref, int def_line) const {
  const int k = resolved_kind(s.kind);
  std::string kind = k == kSymbolLocal    ? "local symbol"
                     : k == kSymbolBlock  ? "block symbol"
                     : k == kSymbolGlobal ? "global symbol"
                                          : "redefinable symbol";
  if (s.name == "@" || s.name == "@@")
    kind = "location counter";
  else if (k != kSymbolAt)
    kind = (is_label(s.line, s.name) ? "label, " : "assignment, ") + kind;
  if (k == kSymbolBlock && !block_starts_.empty()) kind += " of block " + std::to_string(s.block);
  std::string h = "**" + s.name + "**: " + kind + "\n\n";
  // The value is the one this reference evaluated to, which need not be what the table holds at
  // the end of the run.
  if (ref) {
    h += "value " + hex_and_decimal(ref->rec->value);
  } else if (k == kSymbolAt && s.name != "@" && s.name != "@@") {
    // The table has a single value per symbol, so the value of this particular assignment is taken
    // from its definition record.
    const Def* d = def_line > 0 ? def_at(static_cast<std::size_t>(def_line - 1), s.name) : nullptr;
    h += d && d->known ? "value " + hex_and_decimal(d->value) + " assigned here"
                       : std::string("value unresolved");
  } else if (s.kind < 0) {
    h += "value unresolved";
  } else {
    h += "value " + hex_and_decimal(s.value);
  }
  h += "\n\n";
  if (def_line > 0)
    h += "defined on line " + std::to_string(def_line);
  else
    h += "no defining line";
  return h;
}

// The line must be inside the document, as its record is read without a check; hover() passes a
// line that at() has accepted.
std::string Analysis::statement_hover(std::size_t line, const std::string& name) const {
  const Mnemonic* m = find_mnemonic(name);
  if (!m) return "**" + name + "**: no instruction or directive";
  std::string h = "**" + name + "**" + (m->form.empty() ? "" : " " + std::string(m->form)) + ": " +
                  std::string(kind_name(m->kind)) + ", " + encoding_text(*m) + "\n\n" +
                  std::string(m->description);
  const LineRecord* r = line_rec_[line];
  if (!r) return h;
  if (r->off) return h + "\n\nThis line is switched off: nothing is assembled.";
  // At most 16 groups are shown. A longer line ends in "..." with its full byte count, so 40 bytes
  // read from the BIN file show the first 32.
  const Code c = code(line, 16);
  if (!c.has) return h;
  return h + "\n\nThis line at " + hex(static_cast<uint32_t>(c.address)) + ": `" + c.text +
         (c.more ? " ...` (" + std::to_string(c.bytes) + " bytes)" : "`");
}

json Analysis::hover(Position p, Encoding enc) const {
  const At a = at(p, enc);
  std::string h;
  if (a.what == At::Reference || a.what == At::Definition) {
    const ToolSymbol* s = symbol(a.entry);
    if (!s) return nullptr;
    h = symbol_hover(*s, a.what == At::Reference ? a.ref : nullptr, a.def_line);
  } else if (a.what == At::Statement) {
    h = statement_hover(a.line, statement_of(a.line));
  } else if (a.what == At::Number) {
    const std::string literal = text_.substr(a.begin, a.end - a.begin);
    const std::optional<int32_t> value = literal_value(literal);
    // A constant the assembler does not accept on its own gets no hover.
    if (!value) return nullptr;
    const uint32_t v = static_cast<uint32_t>(*value);
    h = "`" + literal + "` = " + std::to_string(*value);
    // A negative value is shown as its unsigned 32-bit number as well: -1 is followed by
    // 4294967295.
    if (*value < 0) h += " = " + std::to_string(v);
    h += " = " + hex(v) + " = " + binary(v);
  } else {
    return nullptr;
  }
  const std::size_t b = a.begin, e = a.end;
  return {{"contents", {{"kind", "markdown"}, {"value", h}}}, {"range", range(a.line, b, e, enc)}};
}

int Analysis::opener_at(std::size_t line) const {
  return line < openers_.size() ? openers_[line] : -1;
}

// Collects the names that can be used on a line: locals of the scope in force, symbols of the same
// block, then global and @ names. A name present at several of these levels is kept once, at its
// nearest one.
std::map<std::string, const ToolSymbol*> Analysis::visible_at(std::size_t line) const {
  const int block = block_at(line);
  const int opener = opener_at(line);
  std::map<std::string, std::pair<int, const ToolSymbol*>> found;  // name -> (rank, symbol)
  for (const ToolSymbol& s : symbols_) {
    const int k = resolved_kind(s.kind);
    int rank;
    if (k == kSymbolLocal && s.block == block && s.scope == opener)
      rank = 0;
    else if (k == kSymbolBlock && s.block == block)
      rank = 1;
    else if (k == kSymbolGlobal || k == kSymbolAt)
      rank = 2;
    else
      continue;
    auto it = found.find(s.name);
    // The lower rank wins, so a block symbol hides a global one of the same name; at equal rank
    // the first in the table stays.
    if (it == found.end() || rank < it->second.first) found[s.name] = {rank, &s};
  }
  std::map<std::string, const ToolSymbol*> out;
  for (const auto& [name, v] : found) out.emplace_hint(out.end(), name, v.second);
  return out;
}

// Offers either statement names or symbols, never both in one answer. `earlier` may be null; when
// given, it serves to read a line this run did not reach and to add names this run has not
// defined.
json Analysis::completion(Position p, Encoding enc, const Analysis* earlier) const {
  json items = json::array();
  if (p.line < 0 || static_cast<std::size_t>(p.line) >= index_.lines()) return items;
  const std::size_t line = static_cast<std::size_t>(p.line);
  const std::size_t off = index_.offset(text_, p, enc);
  // Nothing in a comment or inside a string; the edit replaces the name,
  // statement name or label the cursor ends or stands in.
  // A line this run did not reach is read as the run that got further read
  // it, while it stands there unchanged.
  const Analysis* reader = this;
  if (!line_rec_[line] && earlier && earlier->same_line(*this, line)) reader = earlier;
  std::vector<Part> parts = reader->parts_of(line);
  for (Part& part : parts) {
    // The text above the line may have grown or shrunk since the earlier run, so offsets are
    // carried over relative to the line's start. A part at 106 on a line that began at 100 moves
    // to 110 if the line now begins at 104.
    part.begin = part.begin - reader->index_.begin(line) + index_.begin(line);
    part.end = part.end - reader->index_.begin(line) + index_.begin(line);
  }
  // With no name under the cursor the edit starts and ends at the cursor and so just inserts.
  std::size_t start = off;
  std::size_t head_end = 0;
  bool in_operands = false;
  for (const Part& part : parts) {
    // A cursor exactly at the start of a comment, or at either end of a string, is still outside
    // it and gets proposals.
    if (part.kind == PartKind::Comment && off > part.begin) return items;
    if (part.kind == PartKind::String && off > part.begin && off < part.end) return items;
    if (part.kind == PartKind::Head) head_end = part.end;
    if (part.kind == PartKind::Operand && off >= part.begin) in_operands = true;
    if ((part.kind == PartKind::Head || part.kind == PartKind::Label) && off >= part.begin &&
        off <= part.end)
      start = part.begin;
  }
  for (const Ref& r : refs_)
    if (r.line == line && off >= r.begin && off <= r.end) start = r.begin;
  const LineKind line_kind = reader->kind_of(line);
  // Catches a cursor behind the statement name where no operand has been typed yet and so no
  // operand part exists.
  if (head_end > 0 && off > head_end) in_operands = true;
  // The edit ends at the cursor, so characters of a name that stand after it are kept.
  const json edit_range = range(line, start, off, enc);
  auto item = [&](const std::string& label, int kind, const std::string& detail) {
    items.push_back({{"label", label},
                     {"kind", kind},
                     {"detail", detail},
                     {"textEdit", {{"range", edit_range}, {"newText", label}}}});
  };
  // On a label line a statement name may still follow the label, and a line without a record reads
  // as Blank, so statement names are offered on both wherever the cursor stands.
  const bool statement =
      !in_operands || line_kind == LineKind::Label || line_kind == LineKind::Blank;
  if (statement) {
    for (const Mnemonic& m : mnemonics()) {
      item(std::string(m.name), kItemKeyword,
           std::string(m.form) + (m.form.empty() ? "" : ": ") + encoding_text(m));
      items.back()["documentation"] =
          std::string(kind_name(m.kind)) + ": " + std::string(m.description);
    }
    return items;
  }
  const auto visible = visible_at(line);
  for (const auto& [name, sp] : visible) {
    const ToolSymbol& s = *sp;
    const int kind = name[0] == '@'           ? kItemVariable
                     : is_label(s.line, name) ? kItemFunction
                                              : kItemConstant;
    item(name, kind, s.name == "@" || s.name == "@@" ? "location counter" : symbol_detail(s));
  }
  if (!earlier) return items;
  // The names of the run that got further, where this one stopped before
  // their definitions: in the same block, and the locals of the scope that
  // has the same opener there.
  const int opener = opener_at(line);
  const ToolSymbol* here = symbol(opener);
  const int block = block_at(line);
  // Entry numbers belong to one run's table, so the scope is matched by its opener's name and
  // block. The value -2 differs from the -1 that marks a line without an opener, so a scope with
  // no counterpart is not mistaken for that.
  int their_opener = -2;
  if (here)
    for (const ToolSymbol& s : earlier->symbols_)
      if (s.name == here->name && s.block == block) their_opener = s.entry;
  std::map<std::string, const ToolSymbol*> theirs;
  for (const ToolSymbol& s : earlier->symbols_) {
    // Names this run already offers are skipped, so its own values take precedence over older
    // ones.
    if (s.name.empty() || visible.count(s.name) || s.name == "@" || s.name == "@@") continue;
    const int k = resolved_kind(s.kind);
    const bool seen = k == kSymbolLocal   ? s.block == block && s.scope == their_opener
                      : k == kSymbolBlock ? s.block == block
                                          : k == kSymbolGlobal || k == kSymbolAt;
    if (!seen) continue;
    auto it = theirs.find(s.name);
    // Of several symbols with one name the lowest resolved kind is kept, and the first in the
    // table among equals.
    if (it == theirs.end() || resolved_kind(it->second->kind) > k) theirs[s.name] = &s;
  }
  const std::string from = "from the last run that reached further";
  for (const auto& [name, sp] : theirs) {
    const ToolSymbol& s = *sp;
    const int kind = name[0] == '@'                    ? kItemVariable
                     : earlier->is_label(s.line, name) ? kItemFunction
                                                       : kItemConstant;
    // The tilde comes after letters, digits, underscore and @ in ASCII, so clients that order by
    // sortText put these older names behind those of the current run.
    json i = {{"label", name},
              {"kind", kind},
              {"detail", earlier->symbol_detail(s) + ", " + from},
              {"labelDetails", {{"description", from}}},
              {"sortText", "~" + name},
              {"textEdit", {{"range", edit_range}, {"newText", name}}}};
    items.push_back(std::move(i));
  }
  return items;
}

}  // namespace orvik::lsp
