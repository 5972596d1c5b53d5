// The documents' text: didOpen, didChange (incremental) and didClose. A
// message that is not whole and sound changes nothing: all of it is read
// before the document is touched.
#include <utility>
#include <vector>

#include "server.hpp"

namespace orvik::lsp {

void Server::did_open(const json& params) {
  const json& td = object(params, "textDocument");
  std::string uri = string(td, "uri");
  const int64_t version = integer(td, "version");
  std::string text = string(td, "text");
  Document& d = docs_[uri];
  std::vector<Job> waiting = std::move(d.waiting);  // for the text they were sent for
  retire(std::move(d.analysis));
  retire(std::move(d.previous));
  d = Document();
  d.version = version;
  d.text = std::move(text);
  d.waiting = std::move(waiting);
  schedule(d);
}

namespace {

struct Edit {
  bool whole = false;  // the whole text, else a range
  Position from, to;
  std::string text;
};

}  // namespace

void Server::did_change(const json& params) {
  const json& td = object(params, "textDocument");
  const std::string uri = string(td, "uri");
  const int64_t version = integer(td, "version");
  const json& changes = member(params, "contentChanges");
  if (!changes.is_array()) throw BadParams{"'contentChanges' must be an array"};
  std::vector<Edit> edits;
  edits.reserve(changes.size());
  for (const json& c : changes) {
    Edit e;
    e.text = string(c, "text");
    const auto r = c.find("range");
    if (r == c.end()) {
      e.whole = true;
    } else {
      if (!r->is_object()) throw BadParams{"'range' must be an object"};
      e.from = position_of(object(*r, "start"));
      e.to = position_of(object(*r, "end"));
    }
    edits.push_back(std::move(e));
  }
  auto it = docs_.find(uri);
  if (it == docs_.end()) throw BadParams{"a change of a document that is not open: " + uri};
  Document& d = it->second;
  // Each edit of a range costs a pass over the text; a change with more
  // edits than that budget allows drops the text rather than the server's
  // time.
  constexpr std::size_t kEditWork = std::size_t{1} << 30;
  std::size_t work = 0;
  auto drop = [&d] {
    d.lost = true;
    d.text.clear();
    d.text.shrink_to_fit();
  };
  for (Edit& e : edits) {
    if (e.whole) {
      d.text = std::move(e.text);
      d.lost = false;
      continue;
    }
    if (d.lost) continue;
    work += d.text.size() + e.text.size();
    if (work > kEditWork) {
      drop();
      continue;
    }
    const LineIndex index(d.text);
    std::size_t b = index.offset(d.text, e.from, enc_);
    std::size_t end = index.offset(d.text, e.to, enc_);
    if (end < b) std::swap(b, end);
    if (d.text.size() - (end - b) + e.text.size() > kStoreLimit) {
      drop();
      continue;
    }
    d.text.replace(b, end - b, e.text);
  }
  d.version = version;
  schedule(d);
}

void Server::did_close(const json& params) {
  const std::string uri = uri_of(params);
  auto it = docs_.find(uri);
  if (it == docs_.end()) return;
  std::vector<Job> waiting = std::move(it->second.waiting);
  retire(std::move(it->second.analysis));
  retire(std::move(it->second.previous));
  docs_.erase(it);
  for (Job& j : waiting) respond(j.id, j.method->empty);
  send({{"jsonrpc", "2.0"},
        {"method", "textDocument/publishDiagnostics"},
        {"params", {{"uri", uri}, {"diagnostics", json::array()}}}});
}

void add_sync(Handlers& h) {
  h.notification("textDocument/didOpen", [](Server& s, const json& p) { s.did_open(p); });
  h.notification("textDocument/didChange", [](Server& s, const json& p) { s.did_change(p); });
  h.notification("textDocument/didClose", [](Server& s, const json& p) { s.did_close(p); });
}

}  // namespace orvik::lsp
