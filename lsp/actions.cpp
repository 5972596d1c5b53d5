// Code actions for the run's error: insert the endif that an open if lacks,
// and show the first definition of a name defined twice.
#include "analysis.hpp"

namespace orvik::lsp {

namespace {

// The sites of the stops these actions mend.
constexpr int kSiteMissingEndif = 6;

}  // namespace

json Analysis::code_actions(std::size_t first, std::size_t last, Encoding enc,
                            const std::string& uri) const {
  json out = json::array();
  if (site_ == 0) return out;
  const json diags = diagnostics(enc, "");
  const std::size_t at = static_cast<std::size_t>(std::max(line_, 1) - 1);
  const std::size_t stop = std::min(at, index_.lines() - 1);
  if (stop < first || stop > last) return out;
  auto action = [&](const std::string& title) {
    return json{
        {"title", title}, {"kind", "quickfix"}, {"diagnostics", diags}, {"isPreferred", true}};
  };
  if (site_ == kSiteMissingEndif) {
    // At the end, on a line of its own.
    const std::size_t l = index_.lines() - 1;
    const bool ended = index_.end(l) == index_.begin(l);
    const int col = index_.column(text_, l, index_.end(l), enc);
    json a = action("Insert the missing endif");
    a["edit"] = {{"changes",
                  {{uri,
                    {{{"range",
                       {{"start", {{"line", l}, {"character", col}}},
                        {"end", {{"line", l}, {"character", col}}}}},
                      {"newText", std::string(ended ? "" : "\n") + "        endif\n"}}}}}}};
    out.push_back(std::move(a));
  }
  if (const Def* d = first_definition(); d) {
    const ToolSymbol* s = symbol(d->entry);
    json a = action("Go to the first definition of '" + s->name + "' (line " +
                    std::to_string(d->line + 1) + ")");
    a["command"] = {
        {"title", a["title"]},
        {"command", "orvik.showLocation"},
        {"arguments", {{{"uri", uri}, {"range", range(d->line, d->begin, d->end, enc)}}}}};
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace orvik::lsp
