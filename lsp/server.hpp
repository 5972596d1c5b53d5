// The language server: the open documents with their versions, the table of
// the methods it answers (handlers.hpp), and the threads that serve them.
//
// A reader thread takes the client's bytes apart into messages and notes
// which requests are in flight, so that a $/cancelRequest takes effect at
// once. The main thread handles the messages in order: notifications and
// requests that change the server itself at once; a document request waits
// for the analysis of the text it was sent for and then goes to a worker,
// so a long answer (an outline) never holds up a short one (a hover). The
// analyses are made on a thread of their own, each of the latest text, after
// the quiet time or at once when a request waits for one; the diagnostics
// come first, from a run of their own on another thread. A writer thread
// writes the messages, short ones before long ones that wait.
//
// Made with `threads` false, the server does all of this on the caller's
// thread, one step after the other, as the fuzz target drives it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis.hpp"
#include "handlers.hpp"
#include "rpc.hpp"
#include "text.hpp"

namespace orvik::lsp {

// The bytes and lines a document may have to be assembled, and the bytes it
// may have to be kept at all.
inline constexpr std::size_t kDocumentLimit = 16u << 20;
inline constexpr std::size_t kLineLimit = 500000;
inline constexpr std::size_t kStoreLimit = 64u << 20;

struct ServerOptions {
  int debounce_ms = 150;     // quiet time after a change before the run
  std::string messages_url;  // docs/messages.md, for the links of codes
  int workers = 3;           // threads that answer document requests (at least 2)
};

class Server {
 public:
  using Clock = std::chrono::steady_clock;
  // Takes one framed message at a time; false when the output is broken.
  using Output = std::function<bool(const std::string& frame)>;

  Server(ServerOptions options, Output output, bool threads = true);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Reads the client from descriptor `in` until exit or the end of input,
  // with the threads; returns the exit status.
  int run(int in);

  // Without the threads: handles the bytes (each complete message at once,
  // every analysis when it is needed, the quiet time not waited for).
  void feed(const char* data, std::size_t n);
  // Makes the analyses still due and publishes their diagnostics.
  void settle();
  bool exited() const { return exit_; }

  // For the families of methods (lifecycle.cpp, sync.cpp).
  const Handlers& handlers() const { return handlers_; }
  json initialize(const json& params);
  json shutdown();
  void exit();
  void configure(const json& params);
  void cancel(const json& params);
  void did_open(const json& params);
  void did_change(const json& params);
  void did_close(const json& params);
  void log(const std::string& text);
  // Sends the client a request whose answer the server does not wait for
  // (window/showDocument).
  void ask_client(const std::string& method, json params);

 private:
  // json's move throws nothing, though the check follows it into its
  // assertions.
  // NOLINTNEXTLINE(bugprone-exception-escape)
  struct Job {
    json id;
    const Method* method = nullptr;
    json params;
    std::string uri;
    uint64_t rev = 0;  // the text it is to be answered from
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<const Analysis> analysis, previous;
    int64_t version = 0;
    std::shared_ptr<const json> settings;
    Encoding enc = Encoding::Utf16;
  };

  struct Document {
    int64_t version = 0;
    std::string text;
    bool lost = false;     // the text grew too large, or was edited too often, and was dropped
    uint64_t rev = 0;      // the server's count of the text, across all documents
    bool pending = false;  // a run is due
    Clock::time_point due;
    std::shared_ptr<const Analysis> analysis;  // of `analysed`; null: none made
    std::shared_ptr<const Analysis> previous;  // kept by Handlers::keep
    uint64_t analysed = 0;                     // the rev it was made of
    uint64_t published = 0;                    // the rev whose diagnostics were sent
    uint64_t diagnosing = 0;                   // the rev last handed to the diagnostics
    int64_t analysed_version = 0;
    std::vector<Job> waiting;  // requests for a newer text than `analysed`
  };

  // What the main thread handles, in the order it came.
  // json's move throws nothing, though the check follows it into its
  // assertions.
  // NOLINTNEXTLINE(bugprone-exception-escape)
  struct Event {
    enum Kind { Message, Error, Diagnosed, Analysed, End } kind = Message;
    json msg;
    int code = 0;
    std::string text;  // Error: what was wrong
    // Analysed:
    std::string uri;
    uint64_t rev = 0;
    int64_t version = 0;
    std::shared_ptr<const Analysis> analysis;
    json diagnostics;  // Diagnosed
    bool failed = false;
  };

  struct Task {  // a run to make: for the diagnostics alone, or the analysis
    bool diagnose = false;
    std::string uri;
    uint64_t rev = 0;
    int64_t version = 0;
    std::string text;
    bool lost = false;
    Encoding enc = Encoding::Utf16;  // of the diagnostics
    std::string messages_url;
  };

  // The reader's side: framing, parsing, and the requests in flight.
  void intake(const Framer::Item& item, const std::function<void(Event)>& push);
  void process(Event& e);
  void dispatch(const json& msg);
  void document_request(const json& id, const Method& m, const json& params);
  void post(Job job);
  void run_job(Job& job);
  void start_due();
  // Makes a task's run and hands its result on.
  static void work(Task t, const std::function<void(Event)>& push);
  Task task(const std::string& uri, const Document& d, bool diagnose) const;
  void diagnosed(Event& e);
  void analysed(Event& e);
  void schedule(Document& d);
  void publish(const std::string& uri, int64_t version, json diagnostics);
  json diagnostics(const Document& d) const;
  int next_timeout() const;
  bool needs_run(const Document& d, Clock::time_point now) const;

  // The bytes written.
  std::size_t send(const json& msg);
  // The same with the message as JSON text.
  std::size_t send_text(const std::string& body);
  std::size_t respond(const json& id, json result);
  // The same with the result as JSON text.
  std::size_t respond_text(const json& id, const std::string& result);
  // An analysis no longer needed: let go of on the analysis thread, which
  // also gives the memory freed back to the system, off the main thread.
  void retire(std::shared_ptr<const Analysis> a);
  void reply_error(const json& id, int code, const std::string& message);
  // Ends a request in flight: whether the client cancelled it.
  bool finish(const json& id);
  std::shared_ptr<std::atomic<bool>> token(const json& id);

  struct Lane;
  void stop_all();
  void writer_loop();
  void worker_loop(bool short_only);
  void lane_loop(Lane& lane);
  void hand(Lane& lane, Task t);
  void push_event(Event e);
  void push_events(std::vector<Event>& events);

  ServerOptions opt_;
  Output output_;
  const bool threads_;
  Handlers handlers_;
  Framer framer_;

  // The main thread's own.
  Encoding enc_ = Encoding::Utf16;
  bool initialized_ = false;
  bool shutdown_ = false;
  bool exit_ = false;
  bool analysing_ = false;  // a task is with the analysis thread
  uint64_t revs_ = 0;
  std::map<std::string, Document> docs_;
  std::shared_ptr<const json> settings_ = std::make_shared<const json>(json::object());

  // Shared between the threads.
  std::mutex out_mu_;
  std::condition_variable out_cv_;
  bool writing_ = false;  // under out_mu_: the writer thread runs
  std::deque<std::string> short_out_, long_out_;
  std::thread writer_;
  std::atomic<bool> broken_{false};  // the output cannot be written
  std::atomic<int64_t> asked_{0};    // requests sent to the client

  std::mutex flight_mu_;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> flight_;  // by id.dump()

  std::mutex inbox_mu_;
  std::condition_variable inbox_cv_, inbox_room_;
  std::deque<Event> inbox_;
  bool closing_ = false;  // under inbox_mu_: the main thread reads no more

  std::mutex jobs_mu_;
  std::condition_variable jobs_cv_;
  std::deque<Job> jobs_, long_jobs_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> workers_;

  // A thread that makes runs one after the other: one for the diagnostics,
  // one for the analyses, so that the diagnostics of a change never wait for
  // the analysis of the one before.
  struct Lane {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Task> tasks;
    std::vector<std::shared_ptr<const Analysis>> retired;
    std::thread thread;
  };
  Lane diagnostics_, analyses_;
  bool diagnosing_ = false;  // a task is with the diagnostics thread
};

}  // namespace orvik::lsp
