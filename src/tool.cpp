// The in-memory entry for tools, and the checks of command-line definitions.
#include "tool.hpp"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "charclass.hpp"
#include "io.hpp"
#include "layout.hpp"
#include "memio.hpp"
#include "orvik.hpp"
#include "symbols.hpp"

namespace orvik {

namespace {

// The names the run's files have inside its in-memory file system; what the
// tool is told follows the source's own name.
constexpr const char* kSource = "source.mac";
constexpr const char* kList = "out.lst";
constexpr const char* kBin = "out.bin";
// These become std::string keys and names further down, so the constants behind them must end in a
// NUL.
constexpr const char* kImage = kImageName.data();
constexpr const char* kTemplate = kTemplateName.data();
constexpr const char* kFilled = kFilledName.data();

std::string format_key(const FormatInfo& f) { return std::string("out") + f.extension; }

// Turns the symbol table into ToolSymbols in entry order. Separators give no symbol but leave a
// gap in the entry numbers, and visible_names later reads those gaps as the ends of label blocks.
void add_symbols(const Symbols& sym, std::size_t definitions, ToolResult& out) {
  int block = 0;
  int opener = -1;  // the entry that opened the local scope in force
  for (int i = 0; i <= sym.lab_last; ++i) {
    const int kind = sym.lab_guelt[i];
    if (kind == kSeparator) {  // a new block, and a new local scope
      ++block;
      opener = -1;
      continue;
    }
    ToolSymbol s;
    s.entry = i;
    s.name = std::string(sym.name(i));
    s.kind = kind;
    s.value = sym.lab_wert[i];
    s.line = out.records.def_of(i);
    s.block = block;
    // The definitions of the input come first, after @ and @@.
    s.command_line = i >= 2 && static_cast<std::size_t>(i) < 2 + definitions;
    // A local name takes the last scope-opening entry before it in the same block, or -1 when the
    // block has none yet.
    if (!s.name.empty() && s.name[0] == '_') s.scope = opener;
    if (Symbols::opens_scope(s.name)) opener = i;
    out.symbols.push_back(std::move(s));
  }
}

// A number of the language's syntax, as a command-line value.
bool parse_value(const std::string& t, int32_t& value) {
  // The sign comes before the base prefix: "-$10" gives -16, while "$-10" fails at the '-'. The
  // result is written only on success.
  std::size_t i = 0;
  const bool negative = i < t.size() && t[i] == '-';
  if (negative) ++i;
  int base = 10;
  if (i < t.size() && (t[i] == '$' || t[i] == '%')) {
    base = t[i] == '$' ? 16 : 2;
    ++i;
  }
  // Text without a digit ends here: an empty one, "-", "$" or "-%".
  if (i == t.size()) return false;
  // The negative limit is the magnitude of the smallest int32_t. Without a sign all 32 bits may be
  // used, so 4294967295 is accepted and becomes -1.
  const uint64_t max = negative ? 2147483648u : 4294967295u;
  uint64_t n = 0;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    // This matters for binary numbers, where the digits 2 to 9 pass the test above.
    if (d >= base) return false;
    n = n * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    // Testing after every digit keeps n small enough that the 64-bit multiplication cannot
    // overflow, however long the text is.
    if (n > max) return false;
  }
  // The negation is done unsigned, because 2147483648 has no positive int32_t form: 0u -
  // 0x80000000 stays 0x80000000, which is read as -2147483648.
  const uint32_t bits = static_cast<uint32_t>(n);
  value = static_cast<int32_t>(negative ? 0u - bits : bits);
  return true;
}

}  // namespace

// Puts the source into a file system in memory, runs the assembler over it, copies the outcome
// into the result and then moves the produced files out. A failed run still gives its message,
// console text and symbols.
ToolResult assemble_in_memory(const ToolInput& input) {
  ToolResult out;
  MemConsole con;
  MemFileSystem fs;
  fs.files[kSource] = input.source;
  fs.limit = input.file_limit;
  Job job;
  job.files = {kSource, kList, kBin};
  job.image = kImage;
  job.filled = kFilled;
  job.templ = kTemplate;
  if (input.templ) {
    fs.files[kTemplate] = *input.templ;
    job.fill = Fill::Always;
  } else {
    job.fill = Fill::Never;
  }
  job.definitions = input.definitions;
  // The set drops formats asked for twice, and walking kFormats puts job.formats in that table's
  // order, whatever order the caller used. The search for the first unwritten file below depends
  // on this one list.
  std::set<Format> wanted(input.formats.begin(), input.formats.end());
  for (const FormatInfo& f : kFormats)
    if (wanted.count(f.format)) job.formats.emplace_back(f.format, format_key(f));
  job.depth = input.depth;
  // The run writes its records straight into the result, so add_symbols can already read the
  // defining lines from there.
  if (input.records) job.records = &out.records;

  auto assembler = std::make_unique<Assembler>(con, fs);
  const Result r = assembler->run(job);
  out.site = r.site;
  out.message = r.message;
  // A negative site means there is no message, and meld is not indexed then.
  out.text = r.site >= 0 ? meld[r.message] : "";
  out.line = r.line;
  out.console = std::move(con.out);
  out.words = r.words;
  out.limit_hit = !fs.over_limit.empty();
  out.token_span = r.token_span;
  out.token = r.token;
  out.explanation = r.explanation;
  out.suggestion = r.suggestion;
  out.warnings = r.warnings;
  // The assembler must still be alive here, as the names are copied out of its table. The count
  // marks the command line's entries: with three definitions they are 2, 3 and 4.
  add_symbols(assembler->symbols(), input.definitions.size(), out);

  // The files the command line keeps: all of them after "Normales Ende",
  // else the list file once pass 2 had begun; none that hit the limit.
  auto hand_over = [&](const char* key, const std::string& name, const char* role) {
    auto it = fs.files.find(key);
    if (it == fs.files.end() || fs.over_limit.count(key)) return;
    // The contents are moved, not copied, so a key may be handed over only once. The source is
    // never handed over, since it is read again below.
    out.files.push_back({name, std::move(it->second), role});
  };
  const std::string& source = input.file_name;
  if (r.site == 0 || r.pass2)
    hand_over(kList, with_extension(source, std::string(kListExtension)), "list");
  if (r.site == 0) {
    hand_over(kBin, with_extension(source, std::string(kBinExtension)), "bin");
    hand_over(kImage, kImage, "image");
    if (input.templ) hand_over(kFilled, kFilled, "filled");
    for (const auto& [format, key] : job.formats) {
      const FormatInfo& info = format_info(format);
      const std::string name = with_extension(source, info.extension);
      if (key == r.unwritten) {  // it and the ones after it were not made
        out.unwritten = name;
        break;
      }
      hand_over(key.c_str(), name, info.name);
    }
  }
  // Splits the source once more to note where each line begins; visible_names also takes the
  // number of lines from this list.
  if (input.records) {
    if (std::unique_ptr<InStream> in = fs.open_read(kSource)) {
      LineSplitter lines(*in);
      std::string line;
      while (lines.next(line)) out.line_starts.push_back(lines.line_start());
    }
  }
  return out;
}

// Replays the run from its result alone. It rebuilds the table by entry, then walks the lines with
// the same state as Symbols (local scope and label block) and notes for each line a scope and a
// count of at-names. Blocks and scopes are stored once and referred to by index.
VisibleNames visible_names(const ToolResult& result) {
  VisibleNames out;
  // The table as the run left it: kinds and names by entry, the entries
  // that hold none being the separators of label blocks.
  int last = -1;
  for (const ToolSymbol& s : result.symbols) last = std::max(last, s.entry);
  // One slot more than the entries, for the end marker; with no symbols at all, last is -1 and
  // this slot is the only one.
  const std::size_t slots = static_cast<std::size_t>(last + 1) + 1;
  std::vector<int> kind(slots, kSeparator);
  std::vector<const std::string*> name(slots, nullptr);
  for (const ToolSymbol& s : result.symbols) {
    // Kinds still unresolved when the run stopped count like their resolved forms.
    kind[static_cast<std::size_t>(s.entry)] = resolved(s.kind);
    name[static_cast<std::size_t>(s.entry)] = &s.name;
  }
  // Indexes outside the table read as separators, so the scans below end without a bounds check of
  // their own.
  const auto kind_at = [&](int i) {
    return i >= 0 && i < static_cast<int>(slots) ? kind[static_cast<std::size_t>(i)]
                                                 : int{kSeparator};
  };
  // Where each label block begins, as Symbols::label_block leaves lab_block.
  std::vector<int> block_start = {2};
  // Separators at entries 5 and 9 give the block starts 2, 6 and 10.
  for (int i = 2; i <= last; ++i)
    if (kind_at(i) == kSeparator) block_start.push_back(i + 1);
  const auto block_of = [&](std::size_t k) {
    if (k < out.blocks.size()) return static_cast<int>(k);
    // Fills the list up to k without gaps, so that a block's index in out.blocks stays its number.
    while (out.blocks.size() <= k) {
      const int from =
          out.blocks.size() < block_start.size() ? block_start[out.blocks.size()] : last + 2;
      std::vector<int> entries = {kAt, kAtAt};
      const std::size_t own = entries.size();
      for (int i = from; kind_at(i) != kSeparator; ++i)
        if (kind_at(i) == kBlock) entries.push_back(i);
      // A global name is given once; the block's own names hide it.
      for (int i = 0; i <= last; ++i) {
        // Globals are taken from the whole table, also from later blocks. The comparison leaves
        // out @ and @@ but covers globals already added, so the lowest entry of a repeated global
        // name is the one kept.
        if (kind_at(i) != kGlobal) continue;
        const std::string& n = *name[static_cast<std::size_t>(i)];
        if (std::none_of(entries.begin() + static_cast<std::ptrdiff_t>(own), entries.end(),
                         [&](int e) { return *name[static_cast<std::size_t>(e)] == n; }))
          entries.push_back(i);
      }
      // Globals were appended after the block's names: {0, 1, 6, 7, 3} becomes {0, 1, 3, 6, 7}.
      std::sort(entries.begin(), entries.end());
      out.blocks.push_back(std::move(entries));
    }
    return static_cast<int>(k);
  };
  // The scope of the state (lab_lokal, label block); lines in a row share it.
  std::pair<int, std::size_t> held = {-1, 0};
  const auto scope_of = [&](int lokal, std::size_t k) {
    // The initial -1 matches no real state, so the first line always builds a scope.
    if (held == std::make_pair(lokal, k)) return static_cast<int>(out.scopes.size()) - 1;
    held = {lokal, k};
    VisibleNames::Scope s;
    s.block = block_of(k);
    // As Symbols::find_lab_scan searches a local name.
    for (int i = lokal;; ++i) {
      // The scan covers locals defined after the line as well, and a name with a leading '.' does
      // not end it. From entry 4 on, with _a, .x, _b and next, the locals are entries 4 and 6.
      const int c = kind_at(i);
      if (c == kSeparator) break;
      if (c == kLocal) s.locals.push_back(i);
      if ((c == kBlock || c == kGlobal) && !name[static_cast<std::size_t>(i)]->starts_with('.'))
        break;
    }
    out.scopes.push_back(std::move(s));
    return static_cast<int>(out.scopes.size()) - 1;
  };

  int lokal = 2;                              // Symbols::lab_lokal
  std::size_t k = 0;                          // label blocks opened
  for (const ToolSymbol& s : result.symbols)  // defined before the first line
    if (s.command_line && Symbols::opens_scope(s.name)) lokal = s.entry + 1;
  // At-names can be redefined; this keeps each entry in at_names once, at its first definition.
  std::vector<char> at_seen(slots, 0);
  const Records& rec = result.records;
  int lines = static_cast<int>(result.line_starts.size());
  if (!rec.lines.empty()) lines = std::max(lines, rec.lines.back().line);
  // Both cursors only move forward, so the records must be in ascending order of lines.
  std::size_t di = 0, li = 0;
  const auto define = [&](const DefRecord& d) {
    if (d.entry < 0 || d.entry > last || !name[static_cast<std::size_t>(d.entry)]) return;
    const std::string& n = *name[static_cast<std::size_t>(d.entry)];
    if (Symbols::opens_scope(n)) lokal = d.entry + 1;
  };
  for (int line = 1; line <= lines; ++line) {
    while (li < rec.lines.size() && rec.lines[li].line < line) ++li;
    const LineRecord* l =
        li < rec.lines.size() && rec.lines[li].line == line ? &rec.lines[li] : nullptr;
    // The assigned name of an assignment is defined after its value is
    // found; labels before the statement.
    int head = -1;
    if (l && l->kind == LineKind::Assignment)
      for (const LinePart& p : rec.parts_of(*l))
        if (p.kind == PartKind::Head) head = p.begin;
    // Definitions other than the assigned name take effect before the line's state is noted, the
    // assigned name after it. If entry 8 is assigned here, this line still searches locals from
    // the old start, and the next line from entry 9.
    std::size_t after = di;
    for (; after < rec.defs.size() && rec.defs[after].span.line == line; ++after)
      if (rec.defs[after].span.begin != head) define(rec.defs[after]);
    // The count is taken before this line's at-names are added, so they become visible from the
    // next line on.
    out.lines.push_back({scope_of(lokal, k), static_cast<int>(out.at_names.size())});
    for (; di < after; ++di) {
      const DefRecord& d = rec.defs[di];
      if (d.span.begin == head) define(d);
      // @ and @@ are left out because every block's list already holds them.
      if (resolved(d.kind) == kAtName && d.entry > kAtAt && d.entry <= last &&
          !at_seen[static_cast<std::size_t>(d.entry)]) {
        at_seen[static_cast<std::size_t>(d.entry)] = 1;
        out.at_names.push_back(d.entry);
      }
    }
    while (di < rec.defs.size() && rec.defs[di].span.line <= line) ++di;
    // The switch comes after the line's state was noted, so the label block line itself still
    // belongs to the old block.
    if (l && l->kind == LineKind::LabelBlock && !l->off) {
      ++k;
      // With starts 2, 6 and 10 the first label block sets lokal to 6. Separators after the last
      // symbol left no trace in the result; last + 2 lies past the table and gives an empty scope.
      lokal = k < block_start.size() ? block_start[k] : last + 2;
    }
  }
  return out;
}

// Each call rebuilds the names for all lines; to ask about many lines, call visible_names once and
// keep its result. A line past the end gets the state of the last one.
std::vector<int> visible_entries(const ToolResult& result, int line) {
  const VisibleNames v = visible_names(result);
  if (line < 1 || v.lines.empty()) return {};
  const VisibleNames::Line& l =
      v.lines[static_cast<std::size_t>(std::min<int>(line, static_cast<int>(v.lines.size())) - 1)];
  const VisibleNames::Scope& s = v.scopes[static_cast<std::size_t>(l.scope)];
  std::vector<int> out = v.blocks[static_cast<std::size_t>(s.block)];
  out.insert(out.end(), s.locals.begin(), s.locals.end());
  // at_names is in order of first definition, so its first l.at entries are those defined before
  // this line.
  out.insert(out.end(), v.at_names.begin(), v.at_names.begin() + l.at);
  std::sort(out.begin(), out.end());
  return out;
}

// Returns an empty string on success, else the message. Only the first '=' divides the text, so
// "a=b=c" fails on the value "b=c".
std::string parse_definition(const std::string& text, Definition& out) {
  const std::size_t eq = text.find('=');
  const std::string name = text.substr(0, eq);
  if (name.empty()) return "-D needs a NAME";
  std::string folded;
  // Names are stored in lower case, while the messages show them as typed.
  for (char c : name) folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c);
  const char first = folded[0];
  // Tested before the general rule for first characters, which would refuse these two with a less
  // exact message.
  if (first == '_' || first == '@')
    return "-D " + name + ": a name that begins with '" + std::string(1, first) +
           "' cannot be defined from the command line";
  if (!((first >= 'a' && first <= 'z') || first == '#' || first == '.'))
    return "-D " + name + ": a name begins with a letter, '#' or '.'";
  for (std::size_t i = 1; i < folded.size(); ++i) {
    const char c = folded[i];
    // The cast keeps bytes above 127 from being passed as negative numbers.
    if (!buchzahl(static_cast<unsigned char>(c)))
      return "-D " + name + ": a name holds only letters, digits and '#', '@', '.', '_'";
    if (c == '.') return "-D " + name + ": a full stop may only begin a name";
  }
  if (folded.size() > 158)
    return "-D " + name.substr(0, 20) + "...: a name has at most 158 characters";
  out.name = folded;
  // "NAME" alone means 1, but "NAME=" is refused, as parse_value takes no empty text.
  out.value = 1;
  if (eq == std::string::npos) return {};
  const std::string value = text.substr(eq + 1);
  if (!parse_value(value, out.value))
    return "-D " + name + ": '" + value +
           "' is no value (a decimal, $hexadecimal or %binary number of 32 bits, "
           "with an optional leading '-')";
  return {};
}

std::string check_definitions(const std::vector<Definition>& definitions) {
  std::set<std::string> seen;
  // The name store holds "@" and "@@" first; a name may begin up to the
  // table's mark.
  std::size_t at = 5;
  int entries = 2;
  for (const Definition& d : definitions) {
    // Names are compared as they stand, so they must already be folded by parse_definition for
    // "ABC" and "abc" to clash.
    if (!seen.insert(d.name).second) return "-D " + d.name + " is given twice";
    // Tests where this name would begin, not where it ends. Entries 2 to 5000 are free, so at most
    // 4999 definitions fit.
    if (entries > Symbols::kMaxIndex || at > static_cast<std::size_t>(Symbols::kBufMark))
      return "the -D definitions do not fit the symbol table";
    // One more for the NUL: the first name begins at 5, and after "ab" the next begins at 8.
    at += d.name.size() + 1;
    ++entries;
  }
  return {};
}

std::string with_extension(const std::string& path, const std::string& ext) {
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  // A dot in a directory or at the start of the file name begins no extension. With ".lst",
  // "src/prog.mac" gives "src/prog.lst", "a.b/prog" gives "a.b/prog.lst" and ".mac" gives
  // ".mac.lst".
  if (dot == std::string::npos || dot <= start) return path + ext;
  return path.substr(0, dot) + ext;
}

}  // namespace orvik
