// Inlay hints: at the end of each line that assembled code, its word address
// and its code as the list file shows it.
#include "handlers.hpp"

namespace orvik::lsp {

namespace {

// Groups (words or bytes, as the list file groups them) shown before a long
// data line is cut short.
constexpr std::size_t kShownGroups = 6;

}  // namespace

json Analysis::inlay_hints(std::size_t first, std::size_t last, bool addresses_only,
                           Encoding enc) const {
  json out = json::array();
  if (index_.lines() == 0) return out;
  last = std::min(last, index_.lines() - 1);
  for (std::size_t l = first; l <= last; ++l) {
    const Code c = code(l, kShownGroups);
    if (!c.has) continue;
    std::string label = hex(static_cast<uint32_t>(c.address));
    if (!addresses_only) {
      label += ": " + c.text;
      if (c.more) label += " ...";
    }
    json h = {
        {"position", {{"line", l}, {"character", index_.column(text_, l, index_.end(l), enc)}}},
        {"label", label},
        {"paddingLeft", true}};
    if (c.more || addresses_only)
      h["tooltip"] =
          std::to_string(c.bytes) + " bytes from word " + hex(static_cast<uint32_t>(c.address));
    out.push_back(std::move(h));
  }
  return out;
}

void add_inlay(Handlers& h) {
  h.document(
      "textDocument/inlayHint",
      [](const RequestContext& c) {
        const auto [first, last] = lines_of(object(c.params, "range"));
        // "inlayHints": "code" (the default) or "addresses".
        const auto mode = c.settings.find("inlayHints");
        const bool addresses = mode != c.settings.end() && *mode == "addresses";
        return c.analysis.inlay_hints(first, last, addresses, c.enc);
      },
      json::array());
  h.capability("inlayHintProvider", true);
}

}  // namespace orvik::lsp
