// Signature help: for the statement of the cursor's line, its operands, the
// one under the cursor, which word each lands in and the values it takes.
#include <algorithm>

#include "handlers.hpp"

namespace orvik::lsp {

namespace {

// What one operand is: the word it lands in (instructions), the bytes each
// value takes (data), and the values it takes.
std::string operand_text(const Mnemonic& m, int i) {
  const OperandSpec& o = m.operand[i];
  std::string t;
  int word = 0;
  if (const CodeWord* w = word_of(m, i, &word)) {
    t = "word " + std::to_string(word + 1) + " of " + std::to_string(m.code_words) + ", bit 15 " +
        (w->bit15 ? "set" : "clear") + ": ";
  } else if (m.list) {
    t = m.value_bytes == 1   ? std::string("one byte for each value: ")
        : m.value_bytes == 4 ? std::string("two words for each value: ")
                             : std::string("one word for each value: ");
  }
  t += std::string(o.takes);  // with the values it takes
  if (o.optional) t += "; may be left out";
  return t;
}

}  // namespace

json Analysis::signature_help(Position p, Encoding enc) const {
  if (p.line < 0 || static_cast<std::size_t>(p.line) >= index_.lines()) return nullptr;
  const std::size_t line = static_cast<std::size_t>(p.line);
  const Mnemonic* m = find_mnemonic(statement_of(line));
  if (!m || m->operands == 0) return nullptr;
  const std::size_t off = index_.offset(text_, p, enc);
  // The field of the cursor: one more than the fields that end before it.
  std::size_t head_end = 0;
  int active = 0;
  for (const Part& part : parts_of(line)) {
    if (part.kind == PartKind::Head) head_end = part.end;
    if (part.kind == PartKind::Comment && off > part.begin) return nullptr;
    if (part.kind == PartKind::Operand && part.end < off) ++active;
  }
  if (head_end == 0 || off <= head_end) return nullptr;
  const std::string label = std::string(m->name) + " " + std::string(m->form);
  json params = json::array();
  std::size_t from = m->name.size() + 1;
  for (int i = 0; i < m->operands; ++i) {
    const std::string_view name = m->operand[i].name;
    const std::size_t at = label.find(name, from);
    json where =
        at == std::string::npos ? json(std::string(name)) : json::array({at, at + name.size()});
    if (at != std::string::npos) from = at + name.size();
    params.push_back({{"label", where}, {"documentation", operand_text(*m, i)}});
  }
  if (m->list) active = 0;  // the one operand, repeated
  active = std::min(active, m->operands - 1);
  json sig = {{"label", label},
              {"documentation", std::string(m->description)},
              {"parameters", std::move(params)},
              {"activeParameter", active}};
  return {{"signatures", json::array({std::move(sig)})},
          {"activeSignature", 0},
          {"activeParameter", active}};
}

void add_signature(Handlers& h) {
  h.document("textDocument/signatureHelp", [](const RequestContext& c) {
    return c.analysis.signature_help(position(c.params), c.enc);
  });
  h.capability("signatureHelpProvider", {{"triggerCharacters", {" ", ","}}});
}

}  // namespace orvik::lsp
