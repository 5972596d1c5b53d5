// The lifecycle: initialize and its answer, shutdown and exit, the client's
// settings, and cancellation.
#include "server.hpp"

namespace orvik::lsp {

namespace {

const char* const kVersion = "0.01";

}  // namespace

json Server::initialize(const json& params) {
  if (initialized_) throw BadParams{"initialize was sent before"};
  if (!params.is_object()) throw BadParams{"params must be an object"};
  // UTF-8 positions when the client offers them; else UTF-16, which every
  // client has.
  Encoding enc = Encoding::Utf16;
  const auto caps = params.find("capabilities");
  if (caps != params.end() && caps->is_object()) {
    const auto general = caps->find("general");
    if (general != caps->end() && general->is_object()) {
      const auto encodings = general->find("positionEncodings");
      if (encodings != general->end() && encodings->is_array())
        for (const json& e : *encodings)
          if (e == "utf-8") enc = Encoding::Utf8;
    }
  }
  ServerOptions opt = opt_;
  json settings = json::object();
  const auto init = params.find("initializationOptions");
  if (init != params.end() && init->is_object()) {
    if (init->contains("debounce")) {
      const int64_t ms = integer(*init, "debounce");
      if (ms < 0 || ms > 60000) throw BadParams{"debounce is 0 to 60000 milliseconds"};
      opt.debounce_ms = static_cast<int>(ms);
    }
    if (init->contains("messagesUrl")) opt.messages_url = string(*init, "messagesUrl");
    settings = *init;
  }
  opt_ = opt;
  enc_ = enc;
  settings_ = std::make_shared<const json>(std::move(settings));
  initialized_ = true;
  json capabilities = handlers_.capabilities();
  capabilities["positionEncoding"] = enc == Encoding::Utf8 ? "utf-8" : "utf-16";
  return {{"capabilities", capabilities},
          {"serverInfo", {{"name", "orvik-lsp"}, {"version", kVersion}}}};
}

json Server::shutdown() {
  shutdown_ = true;
  return nullptr;
}

void Server::exit() { exit_ = true; }

// workspace/didChangeConfiguration: {"settings": {"orvik": {...}}} or the
// settings themselves, merged into what initialize brought.
void Server::configure(const json& params) {
  const json& s = member(params, "settings");
  if (!s.is_object()) return;
  const auto own = s.find("orvik");
  json merged = *settings_;
  merged.merge_patch(own != s.end() && own->is_object() ? *own : s);
  settings_ = std::make_shared<const json>(std::move(merged));
}

// The reader has marked the request; one still waiting for its analysis is
// answered now.
void Server::cancel(const json& params) {
  const json& id = member(params, "id");
  for (auto& [uri, d] : docs_)
    for (auto j = d.waiting.begin(); j != d.waiting.end(); ++j)
      if (j->id == id) {
        Job job = std::move(*j);
        d.waiting.erase(j);
        respond(job.id, nullptr);  // answered as cancelled
        return;
      }
}

void add_lifecycle(Handlers& h) {
  h.request("initialize", [](Server& s, const json& p) { return s.initialize(p); });
  h.request("shutdown", [](Server& s, const json&) { return s.shutdown(); });
  // exit is taken before the table is looked at: it counts in any state.
  h.notification("workspace/didChangeConfiguration",
                 [](Server& s, const json& p) { s.configure(p); });
  h.notification("$/cancelRequest", [](Server& s, const json& p) { s.cancel(p); });
  h.capability("textDocumentSync", {{"openClose", true}, {"change", 2}});
}

}  // namespace orvik::lsp
