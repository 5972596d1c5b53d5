// Completion: statement names, or the names visible at the cursor.
#include "handlers.hpp"

namespace orvik::lsp {

void add_completion(Handlers& h) {
  h.document(
      "textDocument/completion",
      [](const RequestContext& c) {
        return c.analysis.completion(position(c.params), c.enc, c.previous);
      },
      json::array());
  // A run that stops early (a half-typed line stops pass 1) knows only the
  // names above the stop: the last run that got further is kept, for the
  // names it knew, until a run gets as far again.
  h.keep([](const Analysis& kept, const Analysis& fresh) { return kept.reach() > fresh.reach(); });
  h.capability("completionProvider", {{"triggerCharacters", {".", "_", "@"}}});
}

}  // namespace orvik::lsp
