#include "server.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace orvik::lsp {

namespace {

// Params that do not have the shape a method needs.
struct BadParams {
  std::string what;
};

// A request of a method the server does not have.
struct UnknownMethod {};

// A request that is understood but cannot be carried out (a rename that
// would change what the program means).
struct RequestFailed {
  std::string what;
};

const json& member(const json& o, const char* key) {
  if (!o.is_object()) throw BadParams{"params must be an object"};
  auto it = o.find(key);
  if (it == o.end()) throw BadParams{std::string("'") + key + "' is missing"};
  return *it;
}

const json& object(const json& o, const char* key) {
  const json& v = member(o, key);
  if (!v.is_object()) throw BadParams{std::string("'") + key + "' must be an object"};
  return v;
}

std::string string(const json& o, const char* key) {
  const json& v = member(o, key);
  if (!v.is_string()) throw BadParams{std::string("'") + key + "' must be a string"};
  return v.get<std::string>();
}

int64_t integer(const json& o, const char* key) {
  const json& v = member(o, key);
  if (!v.is_number_integer()) throw BadParams{std::string("'") + key + "' must be an integer"};
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    return u > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(u);
  }
  return v.get<int64_t>();
}

int clamp_int(int64_t v) { return v > INT_MAX ? INT_MAX : static_cast<int>(v); }

Position position(const json& params) {
  const json& p = object(params, "position");
  const int64_t line = integer(p, "line"), character = integer(p, "character");
  if (line < 0 || character < 0) throw BadParams{"a position is never negative"};
  return {clamp_int(line), clamp_int(character)};
}

std::string uri_of(const json& params) { return string(object(params, "textDocument"), "uri"); }

// The nesting depth of a JSON text, counted outside strings; deeper texts are
// refused before they are parsed.
constexpr int kMaxDepth = 64;
bool too_deep(const std::string& s) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

const char* const kVersion = "0.01";

// The setting of the inlay hints: "code" (the default) or "addresses".
bool inlay_setting(const json& o) {
  const std::string v = string(o, "inlayHints");
  if (v != "code" && v != "addresses") throw BadParams{"inlayHints is \"code\" or \"addresses\""};
  return v == "addresses";
}

// Lines as LineIndex counts them.
std::size_t line_count(const std::string& text) {
  std::size_t n = 1;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++n;
  return n;
}

}  // namespace

void Server::log(const std::string& text) {
  send({{"jsonrpc", "2.0"},
        {"method", "window/logMessage"},
        {"params", {{"type", 3}, {"message", "orvik-lsp: " + text}}}});
}

void Server::send(const json& msg) {
  if (broken_) return;
  const std::string text = frame(msg.dump(-1, ' ', false, json::error_handler_t::replace));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(out_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken_ = true;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

void Server::reply_error(const json& id, int code, const std::string& message) {
  send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

bool Server::input_waiting() const {
  pollfd p{in_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// Reads what the client has sent (waiting up to timeout_ms, -1 for no limit,
// when `wait`) and handles every complete message. False at the end of input.
bool Server::read_input(bool wait, int timeout_ms) {
  pollfd p{in_, POLLIN, 0};
  const int ready = ::poll(&p, 1, wait ? timeout_ms : 0);
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  char buf[1 << 16];
  const ssize_t n = ::read(in_, buf, sizeof buf);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  framer_.feed(buf, static_cast<std::size_t>(n));
  Framer::Item item;
  while (!exit_ && framer_.next(item)) {
    if (item.error)
      reply_error(nullptr, kInvalidRequest, item.text);
    else
      handle(item.text);
  }
  return true;
}

int Server::run() {
  while (!exit_ && !broken_) {
    int timeout = -1;
    const auto now = Clock::now();
    for (const auto& [uri, d] : docs_) {
      if (!d.pending) continue;
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d.due - now).count();
      const int t = ms <= 0 ? 0 : static_cast<int>(std::min<int64_t>(ms + 1, INT_MAX));
      timeout = timeout < 0 ? t : std::min(timeout, t);
    }
    if (!read_input(true, timeout)) {
      eof_ = true;
      break;
    }
    if (!exit_) run_due();
  }
  if (exit_) return shutdown_ ? 0 : 1;
  return 1;  // the input ended (or the output broke) without exit
}

void Server::handle(const std::string& body) {
  if (too_deep(body)) {
    reply_error(nullptr, kInvalidRequest,
                "JSON nested deeper than " + std::to_string(kMaxDepth) + " levels");
    return;
  }
  json msg = json::parse(body, nullptr, false);
  if (msg.is_discarded()) {
    reply_error(nullptr, kParseError, "the message is no JSON text");
    return;
  }
  dispatch(msg);
}

void Server::dispatch(const json& msg) {
  if (!msg.is_object()) {
    reply_error(nullptr, kInvalidRequest,
                msg.is_array() ? "batches are not supported" : "a message is a JSON object");
    return;
  }
  json id = nullptr;
  const auto id_it = msg.find("id");
  const bool is_request = id_it != msg.end();
  if (is_request) {
    if (!id_it->is_string() && !id_it->is_number_integer()) {
      reply_error(nullptr, kInvalidRequest, "an id is an integer or a string");
      return;
    }
    id = *id_it;
  }
  const auto version = msg.find("jsonrpc");
  if (version == msg.end() || *version != "2.0") {
    if (is_request || msg.find("method") != msg.end())
      reply_error(id, kInvalidRequest, "jsonrpc must be \"2.0\"");
    return;
  }
  const auto method_it = msg.find("method");
  if (method_it == msg.end()) {
    if (msg.contains("result") || msg.contains("error")) return;  // a response: none are awaited
    reply_error(id, kInvalidRequest, "a message without method");
    return;
  }
  if (!method_it->is_string()) {
    if (is_request) reply_error(id, kInvalidRequest, "method must be a string");
    return;
  }
  const std::string method = method_it->get<std::string>();
  static const json kNoParams = json::object();
  const auto params_it = msg.find("params");
  const json& params = params_it == msg.end() ? kNoParams : *params_it;
  if (!params.is_object() && !params.is_array()) {
    if (is_request) reply_error(id, kInvalidRequest, "params must be an object or an array");
    return;
  }
  try {
    if (!is_request) {
      notification(method, params);
      return;
    }
    if (!initialized_ && method != "initialize") {
      reply_error(id, kServerNotInitialized, "initialize comes first");
      return;
    }
    if (shutdown_) {
      reply_error(id, kInvalidRequest, "the server is shut down: only exit follows");
      return;
    }
    json result = request(method, params);
    send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
  } catch (const BadParams& e) {
    if (is_request)
      reply_error(id, kInvalidParams, method + ": " + e.what);
    else
      log(method + ": " + e.what);
  } catch (const RequestFailed& e) {
    reply_error(id, kRequestFailed, e.what);
  } catch (const UnknownMethod&) {
    reply_error(id, kMethodNotFound, "unknown method " + method);
  } catch (const std::exception& e) {
    if (is_request)
      reply_error(id, kInternalError, method + ": " + e.what());
    else
      log(method + ": " + e.what());
  }
}

json Server::request(const std::string& method, const json& params) {
  if (method == "initialize") return initialize(params);
  if (method == "shutdown") {
    shutdown_ = true;
    return nullptr;
  }
  if (method.rfind("textDocument/", 0) == 0) return on_document(method.substr(13), params);
  if (method == "workspace/executeCommand") {
    // The one command: show a place of a document (the code action that
    // goes to a first definition), through the client.
    if (string(params, "command") != "orvik.showLocation") throw BadParams{"unknown command"};
    const json& args = member(params, "arguments");
    if (!args.is_array() || args.size() != 1) throw BadParams{"one argument, a location"};
    const json& loc = args[0];
    send({{"jsonrpc", "2.0"},
          {"id", "orvik-" + std::to_string(++sent_requests_)},
          {"method", "window/showDocument"},
          {"params",
           {{"uri", string(loc, "uri")},
            {"selection", object(loc, "range")},
            {"takeFocus", true}}}});
    return nullptr;
  }
  throw UnknownMethod{};
}

void Server::notification(const std::string& method, const json& params) {
  if (method == "exit") {
    exit_ = true;
    return;
  }
  if (!initialized_ || shutdown_) return;
  if (method == "textDocument/didOpen") return did_open(params);
  if (method == "textDocument/didChange") return did_change(params);
  if (method == "textDocument/didClose") return did_close(params);
  if (method == "workspace/didChangeConfiguration") {
    // {"settings": {"orvik": {"inlayHints": ...}}}, or the settings alone.
    const json& settings = member(params, "settings");
    const json* o = &settings;
    if (settings.is_object() && settings.contains("orvik")) o = &settings["orvik"];
    if (o->is_object() && o->contains("inlayHints")) opt_.inlay_addresses_only = inlay_setting(*o);
    return;
  }
  // Others (initialized, $/cancelRequest, didSave, configuration) need
  // nothing: every answer is given at once.
}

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
  const auto init = params.find("initializationOptions");
  if (init != params.end() && init->is_object()) {
    if (init->contains("debounce")) {
      const int64_t ms = integer(*init, "debounce");
      if (ms < 0 || ms > 60000) throw BadParams{"debounce is 0 to 60000 milliseconds"};
      opt.debounce_ms = static_cast<int>(ms);
    }
    if (init->contains("messagesUrl")) opt.messages_url = string(*init, "messagesUrl");
    if (init->contains("inlayHints")) opt.inlay_addresses_only = inlay_setting(*init);
  }
  opt_ = opt;
  enc_ = enc;
  initialized_ = true;
  json capabilities = {
      {"positionEncoding", enc == Encoding::Utf8 ? "utf-8" : "utf-16"},
      {"textDocumentSync", {{"openClose", true}, {"change", 2}}},
      {"documentSymbolProvider", true},
      {"definitionProvider", true},
      {"referencesProvider", true},
      {"hoverProvider", true},
      {"completionProvider", {{"triggerCharacters", {".", "_", "@"}}}},
      {"documentHighlightProvider", true},
      {"renameProvider", {{"prepareProvider", true}}},
      {"inlayHintProvider", true},
      {"semanticTokensProvider",
       {{"legend", Analysis::token_legend()}, {"full", true}, {"range", false}}},
      {"foldingRangeProvider", true},
      {"documentFormattingProvider", true},
      {"signatureHelpProvider", {{"triggerCharacters", {" ", ","}}}},
      {"codeActionProvider", {{"codeActionKinds", {"quickfix"}}}},
      {"executeCommandProvider", {{"commands", {"orvik.showLocation"}}}},
  };
  return {{"capabilities", capabilities},
          {"serverInfo", {{"name", "orvik-lsp"}, {"version", kVersion}}}};
}

void Server::schedule(Document& d) {
  d.pending = true;
  d.due = Clock::now() + std::chrono::milliseconds(opt_.debounce_ms);
}

void Server::did_open(const json& params) {
  const json& td = object(params, "textDocument");
  const std::string uri = string(td, "uri");
  Document& d = docs_[uri];
  d = Document();
  d.version = integer(td, "version");
  d.text = string(td, "text");
  schedule(d);
}

void Server::did_change(const json& params) {
  const json& td = object(params, "textDocument");
  const std::string uri = string(td, "uri");
  const int64_t version = integer(td, "version");
  const json& changes = member(params, "contentChanges");
  if (!changes.is_array()) throw BadParams{"'contentChanges' must be an array"};
  auto it = docs_.find(uri);
  if (it == docs_.end()) throw BadParams{"a change of a document that is not open: " + uri};
  Document& d = it->second;
  // Each edit of a range costs a pass over the text; a change with more
  // edits than that budget allows drops the text rather than the server's
  // time.
  constexpr std::size_t kEditWork = std::size_t{1} << 30;
  std::size_t work = 0;
  for (const json& c : changes) {
    const std::string text = string(c, "text");
    const auto r = c.find("range");
    if (r == c.end()) {
      d.text = text;
      d.lost = false;
      continue;
    }
    if (d.lost) continue;
    if (!r->is_object()) throw BadParams{"'range' must be an object"};
    auto pos = [&](const char* key) {
      const json& p = object(*r, key);
      const int64_t line = integer(p, "line"), character = integer(p, "character");
      if (line < 0 || character < 0) throw BadParams{"a position is never negative"};
      return Position{clamp_int(line), clamp_int(character)};
    };
    const Position from = pos("start"), to = pos("end");
    work += d.text.size() + text.size();
    if (work > kEditWork) {
      d.lost = true;
      d.text.clear();
      d.text.shrink_to_fit();
      continue;
    }
    const LineIndex index(d.text);
    std::size_t b = index.offset(d.text, from, enc_);
    std::size_t e = index.offset(d.text, to, enc_);
    if (e < b) std::swap(b, e);
    if (d.text.size() - (e - b) + text.size() > kStoreLimit) {
      d.lost = true;
      d.text.clear();
      d.text.shrink_to_fit();
      continue;
    }
    d.text.replace(b, e - b, text);
  }
  d.version = version;
  schedule(d);
}

void Server::did_close(const json& params) {
  const std::string uri = uri_of(params);
  if (docs_.erase(uri) == 0) return;
  send({{"jsonrpc", "2.0"},
        {"method", "textDocument/publishDiagnostics"},
        {"params", {{"uri", uri}, {"diagnostics", json::array()}}}});
}

json Server::diagnostics(const Document& d) const {
  auto whole = [](const std::string& message) {
    return json::array(
        {{{"range",
           {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}},
          {"severity", 1},
          {"source", "orvik"},
          {"message", message}}});
  };
  if (d.lost)
    return whole(
        "The document grew past " + std::to_string(kStoreLimit >> 20) +
        " MiB, or one change edited it too often, and the server holds it no longer: close it "
        "and open it again");
  if (!d.analysis)
    return whole("The document has " + std::to_string(d.text.size()) + " bytes in " +
                 std::to_string(line_count(d.text)) + " lines: it is assembled up to " +
                 std::to_string(kDocumentLimit >> 20) + " MiB and " + std::to_string(kLineLimit) +
                 " lines");
  return d.analysis->diagnostics(enc_, opt_.messages_url);
}

void Server::publish(const std::string& uri, const Document& d) {
  send({{"jsonrpc", "2.0"},
        {"method", "textDocument/publishDiagnostics"},
        {"params", {{"uri", uri}, {"version", d.analysed}, {"diagnostics", diagnostics(d)}}}});
}

namespace {

std::unique_ptr<Analysis> analyse(const std::string& text, bool lost) {
  if (lost || text.size() > kDocumentLimit || line_count(text) > kLineLimit) return nullptr;
  return std::make_unique<Analysis>(text);
}

}  // namespace

// A new analysis of the document. The one before it is kept while it
// reached further than the new one, for the names the new one does not know.
void Server::take(Document& d, std::unique_ptr<Analysis> a) {
  std::unique_ptr<Analysis> best = d.further ? std::move(d.further) : std::move(d.analysis);
  if (a && best && best->reach() > a->reach()) d.further = std::move(best);
  d.analysis = std::move(a);
}

// The analysis of the document's current version, made now if need be.
const Analysis* Server::ensure(const std::string& uri, Document& d) {
  if (!d.has_analysis || d.analysed != d.version || d.pending) {
    take(d, analyse(d.text, d.lost));
    d.analysed = d.version;
    d.has_analysis = true;
    d.pending = false;
    publish(uri, d);
  }
  return d.analysis.get();
}

// Runs the documents whose quiet time is over. A result is published only if
// no newer version came in while it was made; else it is dropped and the new
// version waits for its own quiet time.
void Server::run_due() {
  const auto now = Clock::now();
  std::vector<std::string> due;
  for (const auto& [uri, d] : docs_)
    if (d.pending && d.due <= now) due.push_back(uri);
  for (const std::string& uri : due) {
    auto it = docs_.find(uri);
    if (it == docs_.end() || !it->second.pending) continue;
    const int64_t version = it->second.version;
    std::unique_ptr<Analysis> a;
    try {
      a = analyse(it->second.text, it->second.lost);
    } catch (const std::exception& e) {
      log("the run of " + uri + " failed: " + e.what());
      it->second.pending = false;
      continue;
    }
    if (input_waiting()) {
      if (!read_input(false, 0)) eof_ = true;
      if (exit_) return;
      it = docs_.find(uri);
      if (it == docs_.end() || it->second.version != version || !it->second.pending) continue;
    }
    Document& d = it->second;
    take(d, std::move(a));
    d.analysed = version;
    d.has_analysis = true;
    d.pending = false;
    publish(uri, d);
  }
}

namespace {

// The lines [first, last] of a request's range.
std::pair<std::size_t, std::size_t> lines_of(const json& params) {
  const json& r = object(params, "range");
  auto line = [&](const char* key) {
    const int64_t l = integer(object(r, key), "line");
    if (l < 0) throw BadParams{"a position is never negative"};
    return static_cast<std::size_t>(std::min<int64_t>(l, INT_MAX));
  };
  const std::size_t a = line("start"), b = line("end");
  return {std::min(a, b), std::max(a, b)};
}

}  // namespace

json Server::on_document(const std::string& method, const json& params) {
  // What each request needs of its params, checked before the document is.
  enum Answer { List, Single };
  struct Method {
    const char* name;
    Answer empty;
    bool position;
  };
  static const Method kMethods[] = {
      {"documentSymbol", List, false}, {"definition", Single, true},
      {"references", List, true},      {"hover", Single, true},
      {"completion", List, true},      {"documentHighlight", List, true},
      {"prepareRename", Single, true}, {"rename", Single, true},
      {"inlayHint", List, false},      {"semanticTokens/full", Single, false},
      {"foldingRange", List, false},   {"formatting", List, false},
      {"signatureHelp", Single, true}, {"codeAction", List, false},
  };
  const Method* m = nullptr;
  for (const Method& k : kMethods)
    if (method == k.name) m = &k;
  if (!m) throw UnknownMethod{};
  const std::string uri = uri_of(params);
  const Position p = m->position ? position(params) : Position{};
  bool with_declaration = false;
  if (method == "references") {
    const auto ctx = params.find("context");
    if (ctx != params.end() && ctx->is_object() && ctx->contains("includeDeclaration")) {
      const json& v = (*ctx)["includeDeclaration"];
      if (!v.is_boolean()) throw BadParams{"'includeDeclaration' must be a boolean"};
      with_declaration = v.get<bool>();
    }
  }
  std::string new_name;
  if (method == "rename") new_name = string(params, "newName");
  std::pair<std::size_t, std::size_t> lines{0, 0};
  if (method == "inlayHint" || method == "codeAction") lines = lines_of(params);
  auto it = docs_.find(uri);
  const Analysis* a = it == docs_.end() ? nullptr : ensure(uri, it->second);
  if (!a) {
    if (method == "rename") throw RequestFailed{"the document is not open or not assembled"};
    return m->empty == List ? json::array() : json(nullptr);
  }
  if (method == "documentSymbol") return a->document_symbols(enc_);
  if (method == "definition") return a->definition(p, enc_, uri);
  if (method == "references") return a->references(p, with_declaration, enc_, uri);
  if (method == "hover") return a->hover(p, enc_);
  if (method == "completion") return a->completion(p, enc_, it->second.further.get());
  if (method == "documentHighlight") return a->document_highlight(p, enc_);
  if (method == "prepareRename") return a->prepare_rename(p, enc_);
  if (method == "rename") {
    std::string refusal;
    json edit = a->rename(p, new_name, enc_, uri, refusal);
    if (!refusal.empty()) throw RequestFailed{refusal};
    return edit;
  }
  if (method == "inlayHint")
    return a->inlay_hints(lines.first, lines.second, opt_.inlay_addresses_only, enc_);
  if (method == "semanticTokens/full") return a->semantic_tokens(enc_);
  if (method == "foldingRange") return a->folding_ranges();
  if (method == "formatting") return a->formatting(enc_);
  if (method == "signatureHelp") return a->signature_help(p, enc_);
  return a->code_actions(lines.first, lines.second, enc_, uri);
}

}  // namespace orvik::lsp
