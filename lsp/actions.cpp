// Code actions for the run's error: the name the assembler suggests for an
// unknown one, the endif that an open if lacks, and the first definition of
// a name defined twice.
#include "handlers.hpp"
#include "server.hpp"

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
  // The nearest name or statement name the core suggests for the token.
  const std::string mean = "did you mean '";
  std::size_t tl, tb, te;
  if (suggestion_.rfind(mean, 0) == 0 && suggestion_.size() > mean.size() + 2 &&
      suggestion_.compare(suggestion_.size() - 2, 2, "'?") == 0 && place(stop_token_, tl, tb, te) &&
      te > tb) {
    const std::string name = suggestion_.substr(mean.size(), suggestion_.size() - mean.size() - 2);
    json a = action("Change '" + text_.substr(tb, te - tb) + "' to '" + name + "'");
    a["edit"] = {{"changes", {{uri, {{{"range", range(tl, tb, te, enc)}, {"newText", name}}}}}}};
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

void add_actions(Handlers& h) {
  h.document(
      "textDocument/codeAction",
      [](const RequestContext& c) {
        const auto [first, last] = lines_of(object(c.params, "range"));
        return c.analysis.code_actions(first, last, c.enc, c.uri);
      },
      json::array());
  // The command of the action that goes to a first definition: the client
  // is asked to show that place.
  h.request("workspace/executeCommand", [](Server& s, const json& params) -> json {
    if (string(params, "command") != "orvik.showLocation")
      throw BadParams{"unknown command " + string(params, "command")};
    const json& args = member(params, "arguments");
    if (!args.is_array() || args.size() != 1 || !args[0].is_object())
      throw BadParams{"orvik.showLocation takes one location"};
    const json& loc = args[0];
    s.ask_client(
        "window/showDocument",
        {{"uri", string(loc, "uri")}, {"selection", object(loc, "range")}, {"takeFocus", true}});
    return nullptr;
  });
  h.capability("codeActionProvider", {{"codeActionKinds", {"quickfix"}}});
  h.capability("executeCommandProvider", {{"commands", {"orvik.showLocation"}}});
}

}  // namespace orvik::lsp
