// Completion.
#include "handlers.hpp"

namespace orvik::lsp {

void add_completion(Handlers& h) {
  h.document(
      "textDocument/completion",
      [](const RequestContext& c) { return c.analysis.completion(position(c.params), c.enc); },
      json::array());
  h.capability("completionProvider", {{"triggerCharacters", {".", "_", "@"}}});
}

}  // namespace orvik::lsp
