#include "server.hpp"

#include <poll.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>

namespace orvik::lsp {

namespace {

// The families of methods, each in a file of its own.
void (*const kFamilies[])(Handlers&) = {
    add_lifecycle,  add_sync,      add_symbols, add_navigation, add_hover,
    add_completion, add_inlay,     add_rename,  add_tokens,     add_folding,
    add_format,     add_signature, add_actions,
};

// LSP's code for a request the client cancelled.
constexpr int kRequestCancelled = -32800;

// Events the reader may queue ahead of the main thread before it waits (it
// adds the rest of one read).
constexpr std::size_t kInboxLimit = 4096;

// The nesting depth of a JSON text, counted outside strings; deeper texts are
// refused before they are parsed.
constexpr int kMaxDepth = 64;
// 64 open brackets pass and the 65th is refused. Whether the brackets match in kind is left to the
// parser.
bool too_deep(const std::string& s) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (in_string) {
      // The character after a backslash is stepped over, so an escaped quote does not end the
      // string.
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

// Lines as LineIndex counts them.
std::size_t line_count(const std::string& text) {
  // CR LF counts once, at its LF, and a CR alone counts too: "a\r\nb" has 2 lines. Text after the
  // last line end, even if empty, is a line.
  std::size_t n = 1;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++n;
  return n;
}

bool assembled(const std::string& text, bool lost) {
  return !lost && text.size() <= kDocumentLimit && line_count(text) <= kLineLimit;
}

bool valid_id(const json& id) { return id.is_string() || id.is_number_integer(); }

// Gives the memory that was freed back to the system. A large document's
// analysis, or a large answer, leaves tens of megabytes behind in the
// allocator's free lists otherwise: the analysis that follows does not fit
// into the holes of the last one and the answers' many small nodes.
void return_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// Messages shorter than this are written before longer ones that wait.
constexpr std::size_t kShortMessage = 64u << 10;

// The answer to a request that was cancelled.
json cancelled_answer(const json& id) {
  return {{"jsonrpc", "2.0"},
          {"id", id},
          {"error", {{"code", kRequestCancelled}, {"message", "the request was cancelled"}}}};
}

// Answers from which on a worker gives the memory back after it.
constexpr std::size_t kLargeAnswer = 1u << 20;

}  // namespace

Server::Server(ServerOptions options, Output output, bool threads)
    : opt_(std::move(options)), output_(std::move(output)), threads_(threads) {
  for (auto add : kFamilies) add(handlers_);
}

Server::~Server() { stop_all(); }

// Ends the threads: each finishes what it is doing and takes nothing more.
void Server::stop_all() {
  for (std::mutex* m : {&jobs_mu_, &diagnostics_.mu, &analyses_.mu}) {
    std::lock_guard<std::mutex> lock(*m);
    stop_ = true;
  }
  jobs_cv_.notify_all();
  diagnostics_.cv.notify_all();
  analyses_.cv.notify_all();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
  for (Lane* l : {&diagnostics_, &analyses_})
    if (l->thread.joinable()) l->thread.join();
  {
    std::lock_guard<std::mutex> lock(out_mu_);
    writing_ = false;
  }
  out_cv_.notify_all();
  if (writer_.joinable()) writer_.join();
}

// ---- Output ----

// With the threads, messages are written by a thread of their own, the
// short ones first: a hover's answer does not wait while the long answers
// before it are read by the client, only for the one being written.
std::size_t Server::send(const json& msg) {
  if (broken_) return 0;
  return send_text(msg.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::size_t Server::send_text(const std::string& body) {
  if (broken_) return 0;
  std::string text = frame(body);
  const std::size_t n = text.size();
  std::lock_guard<std::mutex> lock(out_mu_);
  if (!writing_) {
    if (!output_(text)) broken_ = true;
    return n;
  }
  (n < kShortMessage ? short_out_ : long_out_).push_back(std::move(text));
  out_cv_.notify_one();
  return n;
}

// Writes until told to stop, and then what is left.
void Server::writer_loop() {
  for (;;) {
    std::string text;
    {
      std::unique_lock<std::mutex> lock(out_mu_);
      out_cv_.wait(lock, [&] { return !writing_ || !short_out_.empty() || !long_out_.empty(); });
      std::deque<std::string>& from = short_out_.empty() ? long_out_ : short_out_;
      if (from.empty()) return;  // stopped, and all written
      text = std::move(from.front());
      from.pop_front();
    }
    if (!broken_ && !output_(text)) broken_ = true;
  }
}

void Server::ask_client(const std::string& method, json params) {
  send({{"jsonrpc", "2.0"},
        {"id", "orvik-" + std::to_string(++asked_)},
        {"method", method},
        {"params", std::move(params)}});
}

void Server::log(const std::string& text) {
  // Type 3 is the protocol's level for information. The message shares the output stream with the
  // replies, so it has to go through send.
  send({{"jsonrpc", "2.0"},
        {"method", "window/logMessage"},
        {"params", {{"type", 3}, {"message", "orvik-lsp: " + text}}}});
}

std::shared_ptr<std::atomic<bool>> Server::token(const json& id) {
  std::lock_guard<std::mutex> lock(flight_mu_);
  auto it = flight_.find(id.dump());
  if (it != flight_.end()) return it->second;
  return std::make_shared<std::atomic<bool>>(false);
}

bool Server::finish(const json& id) {
  if (id.is_null()) return false;
  std::lock_guard<std::mutex> lock(flight_mu_);
  auto it = flight_.find(id.dump());
  if (it == flight_.end()) return false;
  const bool cancelled = it->second->load();
  flight_.erase(it);
  return cancelled;
}

std::size_t Server::respond(const json& id, json result) {
  if (finish(id)) return send(cancelled_answer(id));
  return send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

std::size_t Server::respond_text(const json& id, const std::string& result) {
  if (finish(id)) return send(cancelled_answer(id));
  // The members in the order json::dump writes them.
  return send_text("{\"id\":" + id.dump(-1, ' ', false, json::error_handler_t::replace) +
                   ",\"jsonrpc\":\"2.0\",\"result\":" + result + "}");
}

void Server::reply_error(const json& id, int code, const std::string& message) {
  finish(id);
  send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

// ---- Reading ----

// A framed message or framing error as an event. Requests are entered in
// flight here, before the main thread sees them, so that a cancellation that
// follows at once finds them; a cancellation takes effect here too.
void Server::intake(const Framer::Item& item, const std::function<void(Event)>& push) {
  Event e;
  if (item.error) {
    e.kind = Event::Error;
    e.code = kInvalidRequest;
    e.text = item.text;
    push(std::move(e));
    return;
  }
  if (too_deep(item.text)) {
    e.kind = Event::Error;
    e.code = kInvalidRequest;
    e.text = "JSON nested deeper than " + std::to_string(kMaxDepth) + " levels";
    push(std::move(e));
    return;
  }
  e.msg = json::parse(item.text, nullptr, false);
  if (e.msg.is_discarded()) {
    e.kind = Event::Error;
    e.code = kParseError;
    e.text = "the message is no JSON text";
    push(std::move(e));
    return;
  }
  if (e.msg.is_object()) {
    const auto method = e.msg.find("method");
    const auto id = e.msg.find("id");
    if (method != e.msg.end() && method->is_string()) {
      if (id != e.msg.end() && valid_id(*id)) {
        std::lock_guard<std::mutex> lock(flight_mu_);
        flight_[id->dump()] = std::make_shared<std::atomic<bool>>(false);
      } else if (id == e.msg.end() && *method == "$/cancelRequest") {
        const auto params = e.msg.find("params");
        if (params != e.msg.end() && params->is_object()) {
          const auto which = params->find("id");
          if (which != params->end() && valid_id(*which)) {
            std::lock_guard<std::mutex> lock(flight_mu_);
            auto it = flight_.find(which->dump());
            if (it != flight_.end()) it->second->store(true);
          }
        }
      }
    }
  }
  push(std::move(e));
}

void Server::push_event(Event e) {
  std::unique_lock<std::mutex> lock(inbox_mu_);
  inbox_room_.wait(
      lock, [&] { return closing_ || inbox_.size() < kInboxLimit || e.kind != Event::Message; });
  if (closing_) return;  // nobody reads the inbox any more
  inbox_.push_back(std::move(e));
  inbox_cv_.notify_one();
}

// What came in one read goes to the main loop together, which handles it
// before a run starts: a change sent right behind the opening (or another
// change) is never run on its own, however the threads take turns.
void Server::push_events(std::vector<Event>& events) {
  if (events.empty()) return;
  const bool messages = std::any_of(events.begin(), events.end(),
                                    [](const Event& e) { return e.kind == Event::Message; });
  std::unique_lock<std::mutex> lock(inbox_mu_);
  inbox_room_.wait(lock, [&] { return closing_ || inbox_.size() < kInboxLimit || !messages; });
  if (closing_) return;  // nobody reads the inbox any more
  for (Event& e : events) inbox_.push_back(std::move(e));
  inbox_cv_.notify_one();
}

int Server::run(int in) {
  int wake[2];
  if (::pipe(wake) != 0) return 1;
  writing_ = true;
  writer_ = std::thread([this] { writer_loop(); });
  for (int i = 0; i < std::max(2, opt_.workers); ++i)
    workers_.emplace_back([this, i] { worker_loop(i == 0); });
  diagnostics_.thread = std::thread([this] { lane_loop(diagnostics_); });
  analyses_.thread = std::thread([this] { lane_loop(analyses_); });
  std::thread reader([&] {
    char buf[1 << 16];
    std::vector<Event> read;  // the messages of one read
    auto push = [&read](Event e) { read.push_back(std::move(e)); };
    for (;;) {
      pollfd p[2] = {{in, POLLIN, 0}, {wake[0], POLLIN, 0}};
      const int ready = ::poll(p, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || p[1].revents) break;
      const ssize_t n = ::read(in, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;
      framer_.feed(buf, static_cast<std::size_t>(n));
      Framer::Item item;
      while (framer_.next(item)) intake(item, push);
      push_events(read);
      read.clear();
    }
    Event end;
    end.kind = Event::End;
    push_event(std::move(end));
  });

  bool eof = false;
  while (!exit_ && !broken_ && !eof) {
    const int timeout = next_timeout();
    std::deque<Event> batch;
    {
      std::unique_lock<std::mutex> lock(inbox_mu_);
      auto ready = [&] { return !inbox_.empty(); };
      if (timeout < 0)
        inbox_cv_.wait(lock, ready);
      else
        inbox_cv_.wait_for(lock, std::chrono::milliseconds(timeout), ready);
      batch.swap(inbox_);
      inbox_room_.notify_all();
    }
    // All that came is handled before a run starts: changes that follow each
    // other faster than a run are assembled once.
    for (Event& e : batch) {
      if (exit_) break;
      if (e.kind == Event::End) {
        eof = true;
        break;
      }
      process(e);
    }
    if (!exit_ && !eof) start_due();
  }

  [[maybe_unused]] const ssize_t woken = ::write(wake[1], "x", 1);
  {
    // The reader may wait for room with an event in hand: it drops it now.
    std::lock_guard<std::mutex> lock(inbox_mu_);
    closing_ = true;
    inbox_.clear();
    inbox_room_.notify_all();
  }
  reader.join();
  ::close(wake[0]);
  ::close(wake[1]);
  stop_all();
  if (exit_) return shutdown_ ? 0 : 1;
  return 1;  // the input ended (or the output broke) without exit
}

void Server::feed(const char* data, std::size_t n) {
  framer_.feed(data, n);
  Framer::Item item;
  std::vector<Event> events;
  auto push = [&](Event e) { events.push_back(std::move(e)); };
  while (!exit_ && framer_.next(item)) {
    events.clear();
    intake(item, push);
    for (Event& e : events) process(e);
  }
}

void Server::settle() {
  for (auto& [uri, d] : docs_)
    if (d.pending) d.due = Clock::now();
  start_due();
}

// ---- The main thread ----

void Server::process(Event& e) {
  switch (e.kind) {
    case Event::Error: reply_error(nullptr, e.code, e.text); return;
    case Event::Message: dispatch(e.msg); return;
    case Event::Diagnosed: diagnosed(e); return;
    case Event::Analysed: analysed(e); return;
    case Event::End: return;
  }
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
    if (!valid_id(*id_it)) {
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
  const Method* m = handlers_.find(method);
  try {
    if (!is_request) {
      if (method == "exit") {
        exit();
        return;
      }
      // Before initialize and after shutdown, notifications are dropped.
      if (!initialized_ || shutdown_) return;
      if (m && m->kind == Method::Notification) m->notification(*this, params);
      // Others (initialized, didSave, unknown ones) need nothing.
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
    if (!m || m->kind == Method::Notification) {
      reply_error(id, kMethodNotFound, "unknown method " + method);
      return;
    }
    if (m->kind == Method::Request) {
      respond(id, m->request(*this, params));
      return;
    }
    document_request(id, *m, params);
  } catch (const BadParams& e) {
    if (is_request)
      reply_error(id, kInvalidParams, method + ": " + e.what);
    else
      log(method + ": " + e.what);
  } catch (const std::exception& e) {
    if (is_request)
      reply_error(id, kInternalError, method + ": " + e.what());
    else
      log(method + ": " + e.what());
  }
}

// A request about a document: answered from the analysis of its current
// text, at once if that is made, else as soon as it is.
void Server::document_request(const json& id, const Method& m, const json& params) {
  const std::string uri = uri_of(params);
  auto it = docs_.find(uri);
  Job job;
  job.id = id;
  job.method = &m;
  job.params = params;
  job.uri = uri;
  job.cancel = token(id);
  job.settings = settings_;
  job.enc = enc_;
  if (it == docs_.end()) {
    respond(id, m.empty);
    return;
  }
  Document& d = it->second;
  job.rev = d.rev;
  if (d.analysed == d.rev) {
    job.analysis = d.analysis;
    job.previous = d.previous;
    job.version = d.analysed_version;
    post(std::move(job));
    return;
  }
  d.waiting.push_back(std::move(job));
  start_due();
}

void Server::post(Job job) {
  if (job.cancel->load()) {
    respond(job.id, nullptr);  // answered as cancelled
    return;
  }
  if (!threads_) {
    run_job(job);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(jobs_mu_);
    (job.method->cost == Cost::Long ? long_jobs_ : jobs_).push_back(std::move(job));
  }
  jobs_cv_.notify_all();
}

// On a worker (or the caller's thread without threads).
void Server::run_job(Job& job) {
  if (job.cancel->load()) {
    respond(job.id, nullptr);
    return;
  }
  if (!job.analysis) {
    respond(job.id, job.method->empty);
    return;
  }
  try {
    RequestContext ctx{job.params,  job.uri, *job.analysis, job.previous.get(),
                       job.version, job.enc, *job.settings, *job.cancel};
    std::size_t bytes;
    {
      if (job.method->document_text) {
        bytes = respond_text(job.id, job.method->document_text(ctx));
      } else {
        json result = job.method->document(ctx);
        bytes = respond(job.id, std::move(result));
      }
    }
    if (threads_ && bytes >= kLargeAnswer) return_memory();
  } catch (const BadParams& e) {
    reply_error(job.id, kInvalidParams, e.what);
  } catch (const RequestFailed& e) {
    reply_error(job.id, kRequestFailed, e.what);
  } catch (const std::exception& e) {
    reply_error(job.id, kInternalError, e.what());
  }
}

// Short requests first; the first worker takes no others.
void Server::worker_loop(bool short_only) {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(jobs_mu_);
      jobs_cv_.wait(
          lock, [&] { return stop_ || !jobs_.empty() || (!short_only && !long_jobs_.empty()); });
      if (stop_) return;
      std::deque<Job>& from = jobs_.empty() ? long_jobs_ : jobs_;
      job = std::move(from.front());
      from.pop_front();
    }
    run_job(job);
  }
}

// ---- Analyses ----

void Server::schedule(Document& d) {
  d.rev = ++revs_;
  d.pending = true;
  d.due = Clock::now() + std::chrono::milliseconds(opt_.debounce_ms);
}

bool Server::needs_run(const Document& d, Clock::time_point now) const {
  if (d.analysed == d.rev) return false;
  return !d.waiting.empty() || (d.pending && d.due <= now);
}

int Server::next_timeout() const {
  int timeout = -1;
  const auto now = Clock::now();
  for (const auto& [uri, d] : docs_) {
    if (!d.pending) continue;
    const bool diagnose = !diagnosing_ && d.diagnosing != d.rev;
    const bool analyse = !analysing_ && d.analysed != d.rev;
    if (!diagnose && !analyse) continue;  // else the end of a run wakes the main thread
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d.due - now).count();
    const int t = ms <= 0 ? 0 : static_cast<int>(std::min<int64_t>(ms + 1, INT_MAX));
    timeout = timeout < 0 ? t : std::min(timeout, t);
  }
  return timeout;
}

Server::Task Server::task(const std::string& uri, const Document& d, bool diagnose) const {
  Task t;
  t.diagnose = diagnose;
  t.uri = uri;
  t.rev = d.rev;
  t.version = d.version;
  t.lost = d.lost;
  if (!d.lost) t.text = d.text;
  t.enc = enc_;
  t.messages_url = opt_.messages_url;
  return t;
}

// Hands the documents whose quiet time is over to the diagnostics thread,
// and the next document that needs an analysis (first one that requests
// wait for) to the analysis thread, each if it is free.
void Server::start_due() {
  while (!exit_) {
    const auto now = Clock::now();
    bool started = false;
    if (!diagnosing_) {
      for (auto& [uri, d] : docs_) {
        if (d.diagnosing == d.rev || d.analysed == d.rev || !d.pending || d.due > now) continue;
        d.diagnosing = d.rev;
        diagnosing_ = true;
        hand(diagnostics_, task(uri, d, true));
        started = true;
        break;
      }
    }
    if (!analysing_) {
      Document* pick = nullptr;
      const std::string* pick_uri = nullptr;
      for (auto& [uri, d] : docs_) {
        if (!needs_run(d, now)) continue;
        if (!pick || (!d.waiting.empty() && pick->waiting.empty())) {
          pick = &d;
          pick_uri = &uri;
        }
      }
      if (pick) {
        analysing_ = true;
        hand(analyses_, task(*pick_uri, *pick, false));
        started = true;
      }
    }
    if (!started || threads_) return;
  }
}

void Server::hand(Lane& lane, Task t) {
  if (!threads_) {
    std::vector<Event> events;
    work(std::move(t), [&](Event e) { events.push_back(std::move(e)); });
    for (Event& e : events) process(e);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(lane.mu);
    lane.tasks.push_back(std::move(t));
  }
  lane.cv.notify_one();
}

void Server::retire(std::shared_ptr<const Analysis> a) {
  if (!a || !threads_) return;
  {
    std::lock_guard<std::mutex> lock(analyses_.mu);
    analyses_.retired.push_back(std::move(a));
  }
  analyses_.cv.notify_one();
}

void Server::lane_loop(Lane& lane) {
  for (;;) {
    Task t;
    {
      std::unique_lock<std::mutex> lock(lane.mu);
      lane.cv.wait(lock, [&] { return stop_ || !lane.tasks.empty() || !lane.retired.empty(); });
      if (stop_) return;
      if (lane.tasks.empty()) {
        std::vector<std::shared_ptr<const Analysis>> retired = std::move(lane.retired);
        lane.retired.clear();
        lock.unlock();
        retired.clear();
        return_memory();
        continue;
      }
      t = std::move(lane.tasks.front());
      lane.tasks.pop_front();
    }
    const bool analysis = !t.diagnose;
    work(std::move(t), [this](Event e) { push_event(std::move(e)); });
    // The analysis's run has left its list file and BIN file behind, and
    // the lines it read on the way. (What a run for the diagnostics leaves
    // is mostly large blocks, which go back at once; it is not held up.)
    if (analysis) return_memory();
  }
}

// The diagnostics from a run without records, which takes a fraction of the
// time of the analysis; or the analysis.
void Server::work(Task t, const std::function<void(Event)>& push) {
  Event e;
  e.kind = t.diagnose ? Event::Diagnosed : Event::Analysed;
  e.uri = std::move(t.uri);
  e.rev = t.rev;
  e.version = t.version;
  const bool run = assembled(t.text, t.lost);
  try {
    if (t.diagnose && run) {
      ToolInput in;
      in.source = std::move(t.text);
      const ToolResult r = assemble_in_memory(in);
      const LineIndex index(in.source);
      e.diagnostics = stop_diagnostics(stop_of(r), in.source, index, t.enc, t.messages_url);
    } else if (run) {
      e.analysis = std::make_shared<const Analysis>(std::move(t.text));
    }
  } catch (const std::exception& x) {
    e.failed = true;
    e.text = x.what();
  }
  push(std::move(e));
}

void Server::diagnosed(Event& e) {
  diagnosing_ = false;
  auto it = docs_.find(e.uri);
  if (it == docs_.end() || e.rev != it->second.rev || it->second.published == e.rev) return;
  // A document too large to assemble, or a run that failed: the analysis
  // says what there is to say.
  if (e.failed || e.diagnostics.is_null()) return;
  it->second.published = e.rev;
  publish(e.uri, e.version, std::move(e.diagnostics));
}

// A run is made. Its diagnostics are published only if no newer text came
// in while it was made; the requests that waited for it are answered.
void Server::analysed(Event& e) {
  analysing_ = false;
  auto it = docs_.find(e.uri);
  if (it == docs_.end() || e.rev < it->second.analysed) {
    retire(std::move(e.analysis));
    return;
  }
  Document& d = it->second;
  if (e.failed) log("the run of " + e.uri + " failed: " + e.text);
  const auto keep = handlers_.keep();
  std::shared_ptr<const Analysis> previous;
  if (keep && e.analysis) {
    if (d.previous && keep(*d.previous, *e.analysis))
      previous = d.previous;
    else if (d.analysis && keep(*d.analysis, *e.analysis))
      previous = d.analysis;
  }
  retire(std::move(d.previous));
  d.previous = std::move(previous);
  retire(std::move(d.analysis));
  d.analysis = e.failed ? nullptr : std::move(e.analysis);
  d.analysed = e.rev;
  d.analysed_version = e.version;
  if (e.rev == d.rev) {
    d.pending = false;
    if (!e.failed && d.published != e.rev) {
      d.published = e.rev;
      publish(e.uri, e.version, diagnostics(d));
    }
  }
  std::vector<Job> ready;
  for (auto j = d.waiting.begin(); j != d.waiting.end();) {
    if (j->rev <= e.rev) {
      ready.push_back(std::move(*j));
      j = d.waiting.erase(j);
    } else {
      ++j;
    }
  }
  for (Job& j : ready) {
    j.analysis = d.analysis;
    j.previous = d.previous;
    j.version = d.analysed_version;
    post(std::move(j));
  }
}

json Server::diagnostics(const Document& d) const {
  // Makes one error at the very start of the document, for a state that concerns the text as a
  // whole.
  auto whole = [](const std::string& message) {
    return json::array(
        {{{"range",
           {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}},
          {"severity", 1},
          {"source", "orvik"},
          {"message", message}}});
  };
  // Tested first: a lost document has no analysis either, and would be reported below with the
  // size of its emptied text.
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

void Server::publish(const std::string& uri, int64_t version, json diagnostics) {
  send({{"jsonrpc", "2.0"},
        {"method", "textDocument/publishDiagnostics"},
        {"params", {{"uri", uri}, {"version", version}, {"diagnostics", std::move(diagnostics)}}}});
}

}  // namespace orvik::lsp
