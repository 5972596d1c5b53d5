// Positions for tools, found from the source after the run: the token a stop
// concerns, with its explanation and a suggestion, and the parts of each
// line, the definitions and the references of the records. None of it is
// on the way of an ordinary run.
#include <algorithm>
#include <set>

#include "help.hpp"
#include "isa.hpp"
#include "layout.hpp"
#include "orvik.hpp"

namespace orvik {

namespace {

// What the token of a site is.
enum class TokenRule {
  None,
  Head,     // the statement name
  Field,    // the operand field being evaluated
  Cursor,   // the byte of that field where the evaluation stopped
  Unknown,  // the first name of that field that is not defined, or not resolved
  Defined,  // the name being defined
  Byte,     // the byte the reader stopped at
  Rest,     // what is left after the statement, from the byte the reader stopped at
  Long,     // the bytes past the line's limit
};

TokenRule rule_of(int site) {
  if (site >= 7 && site <= 32) return TokenRule::Head;  // unknown statement names
  switch (site) {
    case 5:
    case 33:
    case 35:
    case 36:
    case 37:
    case 38:
    case 39:
    case 53:
    case 54:
    case 55:
    case 56: return TokenRule::Head;
    case 34:
    case 40:
    case 46:
    case 47:
    case 48:
    case 49:
    case 50:
    case 51:
    case 52:
    case 58:
    case 59:
    case 65:
    case 66:
    case 68:
    case 69:
    case 70: return TokenRule::Field;
    case 60:
    case 61:
    case 62:
    case 63:
    case 67: return TokenRule::Cursor;
    case 57: return TokenRule::Unknown;
    case 73:
    case 74:
    case 75:
    case 76:
    case 77: return TokenRule::Defined;
    case 71:
    case 72: return TokenRule::Byte;
    case 78: return TokenRule::Rest;
    case 79: return TokenRule::Long;
    default: return TokenRule::None;
  }
}

std::string_view bytes_of(std::string_view line, int begin, int end) {
  return line.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// The last field that begins before the reader's column, or null.
const FieldLayout* field_before(const LineLayout& lay, int column) {
  const FieldLayout* found = nullptr;
  for (const FieldLayout& f : lay.fields)
    if (f.begin < column) found = &f;
  return found;
}

constexpr const char* kByteOrderMark = "\xef\xbb\xbf";

struct StatementNames {
  std::string_view name[mnemonics().size()];
  constexpr StatementNames() : name() {
    for (std::size_t i = 0; i < mnemonics().size(); ++i) name[i] = mnemonics()[i].name;
  }
};
constexpr StatementNames kStatementNames{};

}  // namespace

LineKind statement_kind(std::string_view name) {
  const Mnemonic* m = find_mnemonic(name);
  if (!m) return LineKind::Unknown;
  switch (m->kind) {
    case MnemonicKind::kInstruction: return LineKind::Instruction;
    case MnemonicKind::kData:
    case MnemonicKind::kLayout:
    case MnemonicKind::kListing: return LineKind::Directive;
    case MnemonicKind::kScope: return LineKind::LabelBlock;
    case MnemonicKind::kConditional: return LineKind::Conditional;
  }
  return LineKind::Unknown;
}

std::span<const std::string_view> statement_names() { return kStatementNames.name; }

// The token of the stop, from the line it stopped in and the column the
// reader had reached there, with its explanation and suggestion.
void Assembler::find_stop_token(const Job& job, Result& r) {
  if (r.site > 0) r.explanation = explain_site(r.site, "");
  const TokenRule rule = rule_of(r.site);
  if (rule == TokenRule::None || ctx_.fault.offset < 0) return;
  std::unique_ptr<InStream> in = ctx_.fs.open_read(job.files.source);
  if (!in) return;
  LineSplitter lines(*in);
  std::string text;
  int mode = 0;
  int n = 0;
  LineLayout lay;
  bool found = false;
  while (lines.next(text)) {
    if (++n == r.line) {
      lay = lay_out_line(text, mode, statement_kind);
      found = true;
      break;
    }
    carry_mode(text, mode);
  }
  if (!found) return;
  const int size = static_cast<int>(text.size());
  // Where the reader stood: the bytes it has read, its look-ahead not
  // counted.
  const int64_t read = ctx_.fault.offset - (rd_.next_ch >= 0 ? 1 : 0);
  const int64_t from_start = read - static_cast<int64_t>(lines.line_start());
  const int column = static_cast<int>(std::clamp<int64_t>(from_start, 0, size + 1));
  int begin = -1, end = -1;
  const FieldLayout* field = field_before(lay, column);
  switch (rule) {
    case TokenRule::None: break;
    case TokenRule::Head:
      begin = lay.head_begin;
      end = lay.head_end;
      break;
    case TokenRule::Field:
      if (field) {
        begin = field->begin;
        end = field->end;
      } else if (r.site == 59) {  // no operand at all: the statement lacks it
        begin = lay.head_begin;
        end = lay.head_end;
      }
      break;
    case TokenRule::Cursor: {
      if (!field) break;
      begin = field->begin;
      end = field->end;
      // The evaluated text is the scanner's buffer or the operand string.
      const char* at = ctx_.fault.at;
      const char* base = nullptr;
      if (at >= scan_.own_text() && at <= scan_.own_text() + Reader::kLineMax)
        base = scan_.own_text();
      else if (!operand_.empty() && at >= operand_.data() &&
               at <= operand_.data() + operand_.size())
        base = operand_.data();
      if (!base) break;
      const auto k = static_cast<std::size_t>(at - base);
      if (k >= field->at.size()) break;
      begin = field->at[k];
      end = begin + 1;
      if (r.site == 67) {  // the whole constant
        for (const LinePart& p : lay.parts)
          if (p.kind == PartKind::String && p.begin <= begin && begin < p.end) {
            begin = p.begin;
            end = p.end;
          }
      }
      break;
    }
    case TokenRule::Unknown: {
      if (!field) break;
      for (const NameLayout& name : lay.names) {
        if (name.begin < field->begin || name.end > field->end) continue;
        const int i = sym_.find_lab(folded(bytes_of(text, name.begin, name.end)));
        if (i < 0 || sym_.lab_guelt[i] < 0) {
          begin = name.begin;
          end = name.end;
          break;
        }
      }
      if (begin < 0) {
        begin = field->begin;
        end = field->end;
      }
      break;
    }
    case TokenRule::Defined:
      for (const NameLayout& name : lay.defined) {
        if (folded(bytes_of(text, name.begin, name.end)) != ctx_.fault.name) continue;
        if (begin < 0 || name.begin < column) {
          begin = name.begin;
          end = name.end;
        }
      }
      break;
    case TokenRule::Byte:
      if (column >= 1 && column <= size) {
        begin = column - 1;
        end = column;
        if (r.line == 1 && begin == 0 && text.starts_with(kByteOrderMark)) {
          end = 3;
          r.suggestion = "save the file without a byte order mark";
        }
      }
      break;
    case TokenRule::Rest:
      if (column >= 1 && column <= size) {
        begin = column - 1;
        end = column;
        for (const FieldLayout& f : lay.fields)
          if (f.begin <= begin && begin < f.end) end = f.end;
      }
      break;
    case TokenRule::Long:
      if (size > Reader::kLineMax) {
        begin = Reader::kLineMax;
        end = size;
      }
      break;
  }
  if (begin < 0 || end < begin || end > size) return;
  r.token_span = {r.line, begin, end};
  r.token = std::string(bytes_of(text, begin, end));
  r.explanation = explain_site(r.site, r.token);

  // The suggestions.
  const std::string token = folded(r.token);
  if (r.site == 75) {
    const int e = ctx_.fault.entry;
    if (e >= 2 && static_cast<std::size_t>(e) < 2 + job.definitions.size())
      r.suggestion = "the first definition comes from -D";
  } else if (r.site >= 7 && r.site <= 32) {
    std::vector<Candidate> names;
    for (std::string_view name : statement_names()) names.push_back({name, 0});
    if (auto i = nearest_name(token, names, r.line))
      r.suggestion = "did you mean '" + std::string(names[*i].name) + "'?";
  } else if (r.site == 57 && rule == TokenRule::Unknown) {
    // The names visible here, and of those near enough, where they are
    // defined: the line that defines them nearest above, or else the first
    // below.
    std::vector<Candidate> names;
    std::set<std::string, std::less<>> near;
    for (int i = 0; i <= sym_.lab_last; ++i) {
      if (sym_.lab_guelt[i] == kSeparator) continue;
      const std::string_view name = sym_.name(i);
      if (sym_.find_lab(name) != i) continue;
      names.push_back({name, 0});
      const int d = edit_distance(token, name);
      if (d <= 2 && d < static_cast<int>(token.size())) near.insert(std::string(name));
    }
    if (near.size() > 1) {
      std::unique_ptr<InStream> again = ctx_.fs.open_read(job.files.source);
      if (again) {
        std::vector<std::pair<std::string, int>> lines_of;  // name, line
        LineSplitter all(*again);
        int m = 0, line = 0;
        while (all.next(text)) {
          ++line;
          const LineLayout l = lay_out_line(text, m, statement_kind, false);
          for (const NameLayout& name : l.defined) {
            std::string f = folded(bytes_of(text, name.begin, name.end));
            if (near.count(f)) lines_of.emplace_back(std::move(f), line);
          }
        }
        for (Candidate& c : names) {
          for (const auto& [name, line_of] : lines_of) {
            if (name != c.name) continue;
            const bool above = line_of <= r.line;
            if (c.def_line == 0 || (above && (c.def_line > r.line || line_of > c.def_line)))
              c.def_line = line_of;
          }
        }
      }
    }
    if (auto i = nearest_name(token, names, r.line))
      r.suggestion = "did you mean '" + std::string(names[*i].name) + "'?";
  }
}

// The records' positions: each line's kind and parts, and where each
// definition's and reference's name stands, matched on its line by name in
// the order they stand.
void Assembler::add_positions(const Job& job) {
  std::unique_ptr<InStream> in = ctx_.fs.open_read(job.files.source);
  if (!in || rec_->lines.empty()) return;
  const int last = rec_->lines.back().line;
  LineSplitter lines(*in);
  std::string text;
  int mode = 0;
  std::size_t li = 0, ri = 0, di = 0;
  for (int n = 1; n <= last && lines.next(text); ++n) {
    const LineLayout lay = lay_out_line(text, mode, statement_kind);
    while (li < rec_->lines.size() && rec_->lines[li].line < n) ++li;
    if (li < rec_->lines.size() && rec_->lines[li].line == n) {
      LineRecord& l = rec_->lines[li];
      l.kind = lay.kind;
      l.parts_first = static_cast<uint32_t>(rec_->parts.size());
      rec_->parts.insert(rec_->parts.end(), lay.parts.begin(), lay.parts.end());
      l.parts_last = static_cast<uint32_t>(rec_->parts.size());
    }
    // Each name is matched once, from where the last match stood on.
    const auto match = [&](const std::vector<NameLayout>& names, std::string_view name,
                           std::size_t& from, Span& span) {
      for (std::size_t pass = 0; pass < 2; ++pass) {
        for (std::size_t k = pass == 0 ? from : 0; k < names.size(); ++k) {
          const NameLayout& x = names[k];
          if (folded(bytes_of(text, x.begin, x.end)) != name) continue;
          span = {n, x.begin, x.end};
          from = k + 1;
          return;
        }
      }
    };
    std::size_t from = 0;
    for (; ri < rec_->refs.size() && rec_->refs[ri].line <= n; ++ri) {
      RefRecord& ref = rec_->refs[ri];
      ref.span = {ref.line, 0, 0};
      if (ref.line == n) match(lay.names, ref.name, from, ref.span);
    }
    from = 0;
    for (; di < rec_->defs.size() && rec_->defs[di].span.line <= n; ++di) {
      DefRecord& def = rec_->defs[di];
      if (def.span.line == n && def.entry >= 0 && def.entry <= sym_.lab_last)
        match(lay.defined, sym_.name(def.entry), from, def.span);
    }
  }
}

// The warnings of a run that reached its end: a program longer than the
// memory image, and what the filled template misses of it.
void Assembler::add_warnings(const Job& job, const TemplateUse& use) {
  // The words of the program: the BIN file's, a last byte counted as a word.
  const uint64_t words = (em_.bytes + 1) / 2;
  if (words > static_cast<uint64_t>(kMemWords))
    warnings_.push_back(
        {WarningKind::TooManyWords, "the program has " + std::to_string(words) +
                                        " words; the memory image keeps the first " +
                                        std::to_string(kMemWords)});
  if (!fill_skipped_) template_warnings(job, use, std::min<uint64_t>(words, kMemWords));
}

// What the filled template misses of the program's first `words` words.
void Assembler::template_warnings(const Job& job, const TemplateUse& use, uint64_t words) {
  const std::string name = "'" + job.templ + "'";
  if (use.placeholders == 0) {
    warnings_.push_back(
        {WarningKind::NoPlaceholder, "the template " + name + " has no placeholder"});
    return;
  }
  uint64_t w = 0;
  while (w < words) {
    if (use.block[w / 256]) {
      w = (w / 256 + 1) * 256;
      continue;
    }
    const uint64_t first = w;
    while (w < words && !use.block[w / 256]) w = std::min<uint64_t>((w / 256 + 1) * 256, words);
    warnings_.push_back({WarningKind::OutsidePlaceholders,
                         "words " + std::to_string(first) + "-" + std::to_string(w - 1) +
                             " are in no placeholder of " + name});
  }
}

}  // namespace orvik
