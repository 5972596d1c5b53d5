// Semantic tokens: the names as the run resolved them, by kind and scope;
// the lines a false `if` switched off as inactive (which no grammar can
// know); statements, numbers, strings and comments.
#include <algorithm>

#include "handlers.hpp"

namespace orvik::lsp {

namespace {

// Each value is an index into "tokenTypes" of token_legend, so the two lists must keep the same
// order: kString is 4, the fifth name there.
enum TokenType { kKeyword, kFunction, kVariable, kNumber, kString, kComment };
// Bit n stands for name n of "tokenModifiers", counted from 0: kLocalName, bit 4, is "local", and
// kCounter, bit 7, goes out as "defaultLibrary".
enum TokenModifier {
  kDeclaration = 1 << 0,
  kReadonly = 1 << 1,
  kGlobalName = 1 << 2,
  kBlockName = 1 << 3,
  kLocalName = 1 << 4,
  kRedefinable = 1 << 5,
  kInactive = 1 << 6,
  kCounter = 1 << 7,
};

}  // namespace

json Analysis::token_legend() {
  return {{"tokenTypes", {"keyword", "function", "variable", "number", "string", "comment"}},
          {"tokenModifiers",
           {"declaration", "readonly", "global", "block", "local", "redefinable", "inactive",
            "defaultLibrary"}}};
}

// The tokens of one line, in the order they stand, overlaps left out.
void Analysis::line_tokens(std::size_t l, std::vector<SemanticToken>& out) const {
  // A name's type and modifiers from its entry.
  auto name_token = [&](const ToolSymbol& s, bool label) {
    const int k = resolved_kind(s.kind);
    // The counters are told by name before any kind is looked at, so they carry neither a scope
    // nor kReadonly.
    if (s.name == "@" || s.name == "@@") return std::pair<int, int>{kVariable, kCounter};
    if (k == kSymbolAt) return std::pair<int, int>{kVariable, kRedefinable};
    const int scope = k == kSymbolLocal ? kLocalName : k == kSymbolBlock ? kBlockName : kGlobalName;
    return label ? std::pair<int, int>{kFunction, scope}
                 : std::pair<int, int>{kVariable, scope | kReadonly};
  };
  out.clear();
  const LineRecord* rec = line_rec_[l];
  // A switched-off line becomes one token over its whole text, and its names and parts are passed
  // over. Conditional lines go on to the normal path even when off.
  if (rec && rec->off && !conditional_line(l)) {
    if (index_.end(l) > index_.begin(l))
      out.push_back({index_.begin(l), index_.end(l), kComment, kInactive});
    return;
  }
  // The binary search needs defs_ sorted by line; refs_ below is searched by byte offset and must
  // be sorted by where each reference begins.
  auto d = std::lower_bound(defs_.begin(), defs_.end(), l,
                            [](const Def& x, std::size_t line) { return x.line < line; });
  for (; d != defs_.end() && d->line == l; ++d)
    if (const ToolSymbol* s = symbol(d->entry)) {
      const auto [t, m] = name_token(*s, d->label);
      out.push_back({d->begin, d->end, t, m | kDeclaration});
    }
  auto r = std::lower_bound(refs_.begin(), refs_.end(), index_.begin(l),
                            [](const Ref& x, std::size_t at) { return x.begin < at; });
  for (; r != refs_.end() && r->line == l; ++r)
    if (const ToolSymbol* s = symbol(r->rec->entry)) {
      const auto [t, m] = name_token(*s, labels_[static_cast<std::size_t>(s->entry)]);
      out.push_back({r->begin, r->end, t, m});
    }
  // A line without a record counts as blank. The head of an assignment or a label is not made a
  // keyword, which leaves its name to the definitions above.
  const LineKind kind = rec ? rec->kind : LineKind::Blank;
  const bool statement = kind != LineKind::Assignment && kind != LineKind::Label &&
                         kind != LineKind::Unknown && kind != LineKind::Blank;
  if (rec) {
    const std::size_t b = index_.begin(l), e = index_.end(l);
    for (const LinePart& p : records_.parts_of(*rec)) {
      const int type = p.kind == PartKind::Head && statement ? kKeyword
                       : p.kind == PartKind::String          ? kString
                       : p.kind == PartKind::Number          ? kNumber
                       : p.kind == PartKind::Comment         ? kComment
                                                             : -1;
      // Parts count from the line's begin, so they are moved to offsets in the text and cut at the
      // line's end.
      if (type >= 0)
        out.push_back({std::min(b + static_cast<std::size_t>(p.begin), e),
                       std::min(b + static_cast<std::size_t>(p.end), e), type, 0});
    }
  }
  // Stable, because of two tokens that begin at the same byte semantic_tokens keeps the first: a
  // definition goes before a reference, and both before a part.
  std::stable_sort(out.begin(), out.end(), [](const SemanticToken& a, const SemanticToken& b) {
    return a.begin < b.begin;
  });
}

json Analysis::semantic_tokens(Encoding enc, const Analysis* earlier) const {
  std::vector<uint32_t> data;
  std::vector<SemanticToken> tokens;
  std::size_t last_line = 0, last_col = 0;
  for (std::size_t l = 0; l < index_.lines(); ++l) {
    if (line_rec_[l] || !earlier || !earlier->same_line(*this, l)) {
      line_tokens(l, tokens);
    } else {
      // Below a stop, a line that stands as it stood in the run that got
      // further keeps the tokens that run gave it.
      earlier->line_tokens(l, tokens);
      for (SemanticToken& t : tokens) {
        // The offsets are those of the earlier text: a token at 104 on a line that began at 100
        // there and begins at 130 here moves to 134.
        t.begin = t.begin - earlier->index_.begin(l) + index_.begin(l);
        t.end = t.end - earlier->index_.begin(l) + index_.begin(l);
      }
    }
    // On a line of ASCII bytes a column is the byte's offset in either unit.
    const std::size_t lb = index_.begin(l);
    bool ascii = true;
    for (std::size_t i = lb; i < index_.end(l) && ascii; ++i)
      ascii = static_cast<unsigned char>(text_[i]) < 0x80;
    auto column = [&](std::size_t at) {
      return ascii ? at - lb : static_cast<std::size_t>(index_.column(text_, l, at, enc));
    };
    std::size_t covered = 0;
    for (const SemanticToken& t : tokens) {
      // Dropping overlaps also keeps the unsigned column difference below from wrapping. After a
      // token over bytes 10 to 15, one that begins at 12 is left out and one at 15 stays.
      if (t.begin < covered || t.end <= t.begin) continue;  // inside the one before
      covered = t.end;
      const std::size_t col = column(t.begin);
      const std::size_t end = column(t.end);
      data.push_back(static_cast<uint32_t>(l - last_line));
      data.push_back(static_cast<uint32_t>(l == last_line ? col - last_col : col));
      data.push_back(static_cast<uint32_t>(end - col));
      data.push_back(static_cast<uint32_t>(t.type));
      data.push_back(static_cast<uint32_t>(t.mods));
      last_line = l;
      last_col = col;
    }
  }
  return {{"data", std::move(data)}};
}

void add_tokens(Handlers& h) {
  h.document(
      "textDocument/semanticTokens/full",
      [](const RequestContext& c) { return c.analysis.semantic_tokens(c.enc, c.previous); },
      nullptr, Cost::Long);
  h.capability("semanticTokensProvider",
               {{"legend", Analysis::token_legend()}, {"full", true}, {"range", false}});
}

}  // namespace orvik::lsp
