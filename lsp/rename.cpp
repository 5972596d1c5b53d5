// The places of one symbol entry: document highlight, and rename exact to
// the assembler's scopes (a local `_loop` of one scope is not the `_loop` of
// another), refused where the new name is no name of the symbol's kind or
// would meet another entry of that name at one of the uses.
#include <algorithm>

#include "handlers.hpp"

namespace orvik::lsp {

namespace {

// The values are the protocol's DocumentHighlightKind numbers and go to the client as they are.
enum HighlightKind { kRead = 2, kWrite = 3 };

bool letter(char c) { return c >= 'a' && c <= 'z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Folds ASCII letters only, whatever the locale; other bytes stay, so the length never changes.
std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  return out;
}

// What is wrong with `name` as a name of kind `kind` (empty: nothing).
std::string invalid_name(const std::string& name, int kind) {
  // Expects a folded name and a resolved kind: letter() knows lower case only, so an unfolded
  // `Loop` would be refused. The size is counted in bytes.
  if (name.empty()) return "the new name is empty";
  if (name.size() > 158) return "a name has at most 158 characters";
  const char first = name[0];
  if (kind == kSymbolLocal && first != '_') return "a local name begins with '_'";
  if (kind == kSymbolAt && first != '@') return "the name of a redefinable symbol begins with '@'";
  if (kind != kSymbolLocal && first == '_') return "a name that begins with '_' is a local name";
  if (kind != kSymbolAt && first == '@') return "a name that begins with '@' is redefinable";
  if (kind != kSymbolLocal && kind != kSymbolAt && !letter(first) && first != '#' && first != '.')
    return "a name begins with a letter, '#' or '.'";
  // Both pass the first-character tests when the kind is kSymbolAt, so they need a test of their
  // own.
  if (name == "@" || name == "@@") return "'" + name + "' is a location counter";
  for (char c : name)
    if (!letter(c) && !digit(c) && c != '#' && c != '@' && c != '.' && c != '_')
      return std::string("'") + c + "' cannot stand in a name";
  return {};
}

// How near a lookup finds an entry of a kind: locals first, then the
// block's names, then globals and @ names.
int level(int kind) {
  const int k = resolved_kind(kind);
  return k == kSymbolLocal ? 0 : k == kSymbolBlock ? 1 : 2;
}

}  // namespace

// Gathers definitions and uses of one entry in document order, by line and then by column. Lines
// count from 0 here, which is why the messages in rename() add 1.
std::vector<Analysis::Place> Analysis::places(int entry) const {
  std::vector<Place> out;
  for (const Def& d : defs_)
    if (d.entry == entry) out.push_back({d.line, d.begin, d.end, true});
  for (const Ref& r : refs_)
    if (r.rec->entry == entry) out.push_back({r.line, r.begin, r.end, false});
  std::sort(out.begin(), out.end(), [](const Place& a, const Place& b) {
    return a.line != b.line ? a.line < b.line : a.begin < b.begin;
  });
  return out;
}

json Analysis::document_highlight(Position p, Encoding enc) const {
  json out = json::array();
  const At a = at(p, enc);
  // No symbol under the cursor is no error: the client gets an empty array.
  if (a.entry < 0 || !symbol(a.entry)) return out;
  for (const Place& w : places(a.entry))
    out.push_back(
        {{"range", range(w.line, w.begin, w.end, enc)}, {"kind", w.definition ? kWrite : kRead}});
  return out;
}

// Tells whether a lookup made at `line` could reach `s`. Globals and @ names are reachable
// everywhere, a block's name only within the same block, and a local only if the same opener
// governs the line as well.
bool Analysis::in_scope(std::size_t line, const ToolSymbol& s) const {
  const int k = resolved_kind(s.kind);
  if (k == kSymbolGlobal || k == kSymbolAt) return true;
  if (block_at(line) != s.block) return false;
  return k == kSymbolBlock || opener_at(line) == s.scope;
}

// Answers null where no rename can start, which includes the location counters. The placeholder is
// cut from the document, so it keeps the case the user typed. The checks on definitions and on a
// stopped run are left to rename(), which may still refuse.
json Analysis::prepare_rename(Position p, Encoding enc) const {
  const At a = at(p, enc);
  const ToolSymbol* s = symbol(a.entry);
  if (!s || s->name == "@" || s->name == "@@") return nullptr;
  const std::size_t b = a.begin, e = a.end;
  return {{"range", range(a.line, b, e, enc)}, {"placeholder", text_.substr(b, e - b)}};
}

// Each refusal fills `refusal` and returns null; success leaves the string alone, so the caller
// must pass it in empty. Cheap checks on the symbol and the new name come first, then the search
// for clashes with other entries, and only then are edits built.
json Analysis::rename(Position p, const std::string& new_name, Encoding enc, const std::string& uri,
                      std::string& refusal) const {
  const At a = at(p, enc);
  const ToolSymbol* s = symbol(a.entry);
  if (!s) {
    refusal = "there is no symbol here that the run resolved";
    return nullptr;
  }
  if (s->name == "@" || s->name == "@@") {
    refusal = "'" + s->name + "' is a location counter and cannot be renamed";
    return nullptr;
  }
  if (site_ != 0) {
    refusal = "the program stops at line " + std::to_string(line_) + ", so not every use of '" +
              s->name + "' is known: rename it once it assembles";
    return nullptr;
  }
  const std::vector<Place> ours = places(s->entry);
  // A symbol set by -D has uses but no definition to edit; renaming the uses alone would cut them
  // off from it.
  bool defined = false;
  for (const Place& w : ours) defined = defined || w.definition;
  if (!defined) {
    refusal = "'" + s->name + "' is defined on no line of the document (by -D or not at all)";
    return nullptr;
  }
  // Clashes are looked for with the folded name, while the edits insert `new_name` as typed:
  // `Total` is compared as `total` but written as `Total`.
  const std::string name = folded(new_name);
  const int kind = resolved_kind(s->kind);
  if (std::string why = invalid_name(name, kind); !why.empty()) {
    refusal = "'" + new_name + "' cannot be the new name of '" + s->name + "': " + why;
    return nullptr;
  }
  // Another entry of the new name must not be found instead of this one at
  // any of its places, nor this one instead of it at any of its own.
  for (const ToolSymbol& o : symbols_) {
    // The symbol's own entry is skipped, so a rename that changes only the case of letters does
    // not clash with itself.
    if (o.entry == s->entry || o.name != name) continue;
    // A symbol's own `line` is printed without adding 1, unlike a Place's; zero or less means that
    // no document line defines it.
    auto where = [&](int line) {
      return line > 0 ? " (line " + std::to_string(line) + ")" : std::string(" (from -D)");
    };
    const int mine = level(s->kind), theirs = level(o.kind);
    // Level 2 is one scope for the whole program, block names must share the block, and locals the
    // block and the scope. Equal names at one level but in different scopes, such as `_loop` in
    // two scopes, pass all three tests.
    const bool same_scope =
        mine == theirs &&
        (mine == 2 || (o.block == s->block && (mine == 1 || o.scope == s->scope)));
    if (same_scope) {
      refusal = "'" + name + "' is already defined in the same scope" + where(o.line);
      return nullptr;
    }
    // The other entry is nearer and would capture our places. Renaming global `count` (level 2) to
    // `total` is refused if a block defines `total` (level 1) and `count` occurs inside that
    // block; if it occurs only outside, the rename goes on.
    if (theirs < mine)
      for (const Place& w : ours)
        if (in_scope(w.line, o)) {
          refusal = "at line " + std::to_string(w.line + 1) + " '" + name + "' would find the '";
          refusal += name + "'" + where(o.line) + " instead";
          return nullptr;
        }
    // The reverse case: our symbol is the nearer one. Renaming a block's `count` to `total` is
    // refused if the global `total` is used inside that block, since that use would silently
    // change its meaning.
    if (mine < theirs)
      for (const Place& w : places(o.entry))
        if (in_scope(w.line, *s)) {
          refusal = "at line " + std::to_string(w.line + 1) + " the use of '" + name + "'";
          refusal += where(o.line) + " would find the renamed '" + s->name + "' instead";
          return nullptr;
        }
  }
  // All ranges refer to the text before the edit, as the protocol has it, so a longer name needs
  // no shifting of later places on the same line.
  json edits = json::array();
  for (const Place& w : ours)
    edits.push_back({{"range", range(w.line, w.begin, w.end, enc)}, {"newText", new_name}});
  return {{"changes", {{uri, std::move(edits)}}}};
}

void add_rename(Handlers& h) {
  h.document(
      "textDocument/documentHighlight",
      [](const RequestContext& c) {
        return c.analysis.document_highlight(position(c.params), c.enc);
      },
      json::array());
  h.document("textDocument/prepareRename", [](const RequestContext& c) {
    return c.analysis.prepare_rename(position(c.params), c.enc);
  });
  h.document("textDocument/rename", [](const RequestContext& c) {
    const Position p = position(c.params);
    const std::string name = string(c.params, "newName");
    std::string refusal;
    json edit = c.analysis.rename(p, name, c.enc, c.uri, refusal);
    // The filled string, not the null result, marks a refusal; throwing lets the user see the
    // reason instead of an empty answer.
    if (!refusal.empty()) throw RequestFailed{refusal};
    return edit;
  });
  h.capability("documentHighlightProvider", true);
  // `prepareProvider` tells the client that it can ask prepareRename before it prompts for a new
  // name.
  h.capability("renameProvider", {{"prepareProvider", true}});
}

}  // namespace orvik::lsp
