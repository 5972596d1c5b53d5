// Go to definition and find references.
#include "handlers.hpp"

namespace orvik::lsp {

void add_navigation(Handlers& h) {
  h.document("textDocument/definition", [](const RequestContext& c) {
    return c.analysis.definition(position(c.params), c.enc, c.uri);
  });
  h.document(
      "textDocument/references",
      [](const RequestContext& c) {
        // position() runs first and throws unless params is an object, so the find below always
        // has an object to search.
        const Position p = position(c.params);
        const auto ctx = c.params.find("context");
        // Without a `context`, or without the flag in it, declarations are left out; a flag that
        // is no boolean throws BadParams.
        const bool with_declaration =
            ctx != c.params.end() && optional_bool(*ctx, "includeDeclaration", false);
        return c.analysis.references(p, with_declaration, c.enc, c.uri);
      },
      json::array());
  h.capability("definitionProvider", true);
  h.capability("referencesProvider", true);
}

}  // namespace orvik::lsp
