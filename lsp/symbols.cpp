// The outline: textDocument/documentSymbol.
#include "handlers.hpp"

namespace orvik::lsp {

void add_symbols(Handlers& h) {
  // The outline is taken from the request's analysis, with positions in the encoding that the
  // request context carries.
  h.document_text(
      "textDocument/documentSymbol",
      [](const RequestContext& c) { return c.analysis.document_symbols(c.enc); }, json::array(),
      Cost::Long);
  h.capability("documentSymbolProvider", true);
}

}  // namespace orvik::lsp
