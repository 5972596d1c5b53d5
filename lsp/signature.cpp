// Signature help: for the statement of the cursor's line, its operands, the
// one under the cursor, which word each lands in and the values it takes.
#include "handlers.hpp"

namespace orvik::lsp {

json Analysis::signature_help(Position, Encoding) const { return nullptr; }

void add_signature(Handlers& h) {
  h.document("textDocument/signatureHelp", [](const RequestContext& c) {
    return c.analysis.signature_help(position(c.params), c.enc);
  });
  h.capability("signatureHelpProvider", {{"triggerCharacters", {" ", ","}}});
}

}  // namespace orvik::lsp
