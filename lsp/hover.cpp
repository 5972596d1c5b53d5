// Hover.
#include "handlers.hpp"

namespace orvik::lsp {

void add_hover(Handlers& h) {
  // The defaults hold here: null when the document is not open, and Cost::Short.
  h.document("textDocument/hover",
             [](const RequestContext& c) { return c.analysis.hover(position(c.params), c.enc); });
  h.capability("hoverProvider", true);
}

}  // namespace orvik::lsp
