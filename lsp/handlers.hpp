// The table of the methods the server answers. Each family of requests has a
// file of its own in lsp/ with one function that enters its methods and the
// capabilities they announce; Server's constructor calls them all (see
// server.cpp, `kFamilies`).
//
// A document request is answered from the analysis of the document's text as
// it was when the request came, on a worker thread, while the server goes on
// reading: its handler gets a RequestContext and must only read from it.
// Requests that change the server, and notifications, run on the server's
// main thread in the order they came.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "analysis.hpp"
#include "params.hpp"
#include "text.hpp"

namespace orvik::lsp {

class Server;

// What a document request is answered from. Everything in it stays valid
// and unchanged while the handler runs.
struct RequestContext {
  const json& params;
  const std::string& uri;
  const Analysis& analysis;  // of the document's text when the request came
  // The analysis before it, if one was made and kept (see Server::keep),
  // else null.
  const Analysis* previous = nullptr;
  int64_t version = 0;  // the client's version of that text
  Encoding enc = Encoding::Utf16;
  // initializationOptions, with what workspace/didChangeConfiguration sent
  // since merged in (an object).
  const json& settings;
  const std::atomic<bool>& cancel;  // set when the client cancels the request

  // A long handler may look now and then, and give up: the server answers a
  // cancelled request with RequestCancelled, whatever the handler returns.
  bool cancelled() const { return cancel.load(std::memory_order_relaxed); }
};

using DocumentHandler = std::function<json(const RequestContext&)>;
// A document handler whose answer is JSON text already: a large answer
// written as text costs much less than a tree of json values.
using DocumentTextHandler = std::function<std::string(const RequestContext&)>;
using RequestHandler = std::function<json(Server&, const json& params)>;
using NotificationHandler = std::function<void(Server&, const json& params)>;

// What a document request costs: a Short one answers about a place (a
// hover, a definition) in well under a millisecond; a Long one goes through
// the whole document (the outline) and may take tens of them. One worker
// takes Short requests only, so a Short request never waits for a Long one.
enum class Cost { Short, Long };

// json's move throws nothing, though the check follows it into its
// assertions.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct Method {
  enum Kind { Document, Request, Notification } kind = Document;
  Cost cost = Cost::Short;
  DocumentHandler document;  // or, when set, document_text
  DocumentTextHandler document_text;
  // The answer of a document request for a document that is not open, or
  // that the server does not assemble (too large).
  json empty;
  RequestHandler request;
  NotificationHandler notification;
};

class Handlers {
 public:
  // A request about one document (params.textDocument.uri).
  void document(const std::string& method, DocumentHandler h, json empty = nullptr,
                Cost cost = Cost::Short) {
    Method& m = methods_[method];
    m.kind = Method::Document;
    m.document = std::move(h);
    m.empty = std::move(empty);
    m.cost = cost;
  }
  void document_text(const std::string& method, DocumentTextHandler h, json empty = nullptr,
                     Cost cost = Cost::Short) {
    document(method, nullptr, std::move(empty), cost);
    methods_[method].document_text = std::move(h);
  }
  void request(const std::string& method, RequestHandler h) {
    Method& m = methods_[method];
    m.kind = Method::Request;
    m.request = std::move(h);
  }
  void notification(const std::string& method, NotificationHandler h) {
    Method& m = methods_[method];
    m.kind = Method::Notification;
    m.notification = std::move(h);
  }
  // A member of the capabilities the server announces in its answer to
  // initialize ("hoverProvider": true).
  void capability(const std::string& key, json value) { capabilities_[key] = std::move(value); }
  // Whether a document keeps an older analysis (`kept`) as `previous` when a
  // new one (`fresh`) is made; without a policy none is kept.
  using KeepPolicy = std::function<bool(const Analysis& kept, const Analysis& fresh)>;
  void keep(KeepPolicy k) { keep_ = std::move(k); }
  const KeepPolicy& keep() const { return keep_; }

  const Method* find(const std::string& method) const {
    auto it = methods_.find(method);
    return it == methods_.end() ? nullptr : &it->second;
  }
  const json& capabilities() const { return capabilities_; }

 private:
  std::map<std::string, Method> methods_;
  json capabilities_ = json::object();
  KeepPolicy keep_;
};

// The families: lifecycle.cpp, sync.cpp, symbols.cpp, navigation.cpp,
// hover.cpp, completion.cpp.
void add_lifecycle(Handlers& h);
void add_sync(Handlers& h);
void add_symbols(Handlers& h);
void add_navigation(Handlers& h);
void add_hover(Handlers& h);
void add_completion(Handlers& h);
// inlay.cpp, rename.cpp (highlight and rename), tokens.cpp, folding.cpp,
// format.cpp, signature.cpp, actions.cpp.
void add_inlay(Handlers& h);
void add_rename(Handlers& h);
void add_tokens(Handlers& h);
void add_folding(Handlers& h);
void add_format(Handlers& h);
void add_signature(Handlers& h);
void add_actions(Handlers& h);

}  // namespace orvik::lsp
