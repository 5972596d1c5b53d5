// A language client for the tests: starts build/orvik-lsp in a directory,
// writes messages (or any bytes) to its standard input and collects what it
// answers on standard output, frame by frame, on a thread of its own.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvik::test {

using json = nlohmann::json;

// How long a test waits for an answer before it fails: a guard against a
// hang, not a measure of speed.
inline constexpr std::chrono::seconds kPatience{30};

// Calls on the test's thread turn JSON into framed bytes for the server's input pipe, while
// read_loop cuts the output pipe into messages and queues them. wait_for takes messages out of
// that queue by predicate, and request, response and diagnostics are built on it, so an answer may
// be collected later than others that arrived after it. mu_ guards the queue and the flags closed_
// and bad_frame_; the process state is used by the calling thread alone. A test normally calls
// start before it opens or changes documents.
class Client {
 public:
  explicit Client(const std::filesystem::path& dir, std::vector<std::string> args = {}) {
    int to_server[2], from_server[2];
    if (pipe(to_server) != 0 || pipe(from_server) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      // A failure here or in execv ends the child with 127, which wait_exit reports as its status.
      // _exit skips the exit handlers and stream buffers copied from the test program.
      if (chdir(dir.c_str()) != 0) _exit(127);
      dup2(to_server[0], 0);
      dup2(from_server[1], 1);
      // The copies on 0 and 1 are enough. If the child kept to_server[1], its own input would
      // never reach end of file after close_input.
      close(to_server[0]);
      close(to_server[1]);
      close(from_server[0]);
      close(from_server[1]);
      std::vector<char*> argv;
      std::string program = ORVIK_LSP_BINARY;
      argv.push_back(program.data());
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(to_server[0]);
    // With this write end still open in the parent, read_loop would not see end of file when the
    // server exits.
    close(from_server[1]);
    in_ = to_server[1];
    out_ = from_server[0];
    // Writing to a server that has gone then fails with EPIPE, which send_raw returns as false,
    // instead of killing the test program. The setting holds for the whole process.
    signal(SIGPIPE, SIG_IGN);
    reader_ = std::thread([this] { read_loop(); });
  }

  ~Client() {
    // End of input comes first, to give the server the chance to leave by itself before it is
    // killed after 10 seconds.
    close_input();
    if (!exited_) {
      if (!wait_exit(std::chrono::seconds(10))) {
        kill(pid_, SIGKILL);
        int status;
        waitpid(pid_, &status, 0);
      }
    }
    // The reader stops at the end of the server's output, so it is joined after the process has
    // ended, and out_ is closed only once nobody reads it.
    reader_.join();
    close(out_);
  }

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Writes bytes as they are; false once the server no longer reads.
  bool send_raw(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      // A pipe may accept just part of a large message, so the loop goes on from the bytes already
      // written.
      const ssize_t n = write(in_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  static std::string frame(const json& msg) {
    const std::string body = msg.dump();
    // The length counts bytes of the UTF-8 body, not characters: {"id":1} is announced as 8.
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  bool send(const json& msg) { return send_raw(frame(msg)); }
  void notify(const std::string& method, const json& params) {
    send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
  }
  // Sends a request and waits for its response.
  json request(const std::string& method, const json& params = json::object()) {
    const int id = ++last_id_;
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    return response(id);
  }
  json response(const json& id) {
    // Messages with a method are passed over because the server numbers its own requests and may
    // use the same id.
    auto r = wait_for(
        [&](const json& m) { return m.contains("id") && m["id"] == id && !m.contains("method"); });
    if (!r) throw std::runtime_error("no response to request " + id.dump());
    return *r;
  }

  // The first message received (from the start, or after those already
  // taken) that `match` accepts; it is taken from the queue.
  std::optional<json> wait_for(const std::function<bool(const json&)>& match,
                               std::chrono::milliseconds patience = kPatience) {
    // The lock is held while match runs, so match must not call pending, bad_frame or wait_for.
    std::unique_lock<std::mutex> lock(mu_);
    // One fixed deadline for the whole call: unrelated messages wake the loop but do not extend
    // it.
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
      for (auto it = messages_.begin(); it != messages_.end(); ++it)
        if (match(*it)) {
          json m = std::move(*it);
          messages_.erase(it);
          return m;
        }
      // Tested after the queue, so messages that came before the output closed can still be taken.
      if (closed_) return std::nullopt;
      if (cv_.wait_until(lock, until) == std::cv_status::timeout) {
        // A message may have been queued just as the time ran out, hence one last look.
        for (auto it = messages_.begin(); it != messages_.end(); ++it)
          if (match(*it)) {
            json m = std::move(*it);
            messages_.erase(it);
            return m;
          }
        return std::nullopt;
      }
    }
  }
  // The next diagnostics published for `uri`.
  std::optional<json> diagnostics(const std::string& uri,
                                  std::chrono::milliseconds patience = kPatience) {
    auto found = wait_for(
        [&](const json& m) {
          // The default "" keeps responses, which have no method, from throwing here.
          return m.value("method", "") == "textDocument/publishDiagnostics" &&
                 m["params"]["uri"] == uri;
        },
        patience);
    if (!found) return std::nullopt;
    return (*found)["params"];
  }
  // Every message received and not taken.
  std::vector<json> pending() {
    std::lock_guard<std::mutex> lock(mu_);
    return {messages_.begin(), messages_.end()};
  }
  // Whether the server's output broke the framing.
  bool bad_frame() {
    std::lock_guard<std::mutex> lock(mu_);
    return bad_frame_;
  }

  void close_input() {
    if (in_ >= 0) {
      close(in_);
      in_ = -1;
    }
  }
  // Waits for the server to end; its exit status, or nothing.
  std::optional<int> wait_exit(std::chrono::milliseconds patience = kPatience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
      int status;
      // Gives 0 while the server runs. Once it has been reaped, later calls get -1 and fall
      // through to the stored status_.
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        // A death by signal is told apart as a shell does it: SIGKILL, 9, gives 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
      if (exited_) return status_;
      if (std::chrono::steady_clock::now() > until) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // The usual start: initialize with the given options, then initialized.
  json start(const json& options = {{"debounce", 0}}, const json& capabilities = json::object()) {
    // Options passed by a test replace the default object whole, debounce included.
    json r = request("initialize", {{"processId", nullptr},
                                    {"rootUri", nullptr},
                                    {"capabilities", capabilities},
                                    {"initializationOptions", options}});
    notify("initialized", json::object());
    return r;
  }
  void open(const std::string& uri, const std::string& text, int version = 1) {
    notify("textDocument/didOpen",
           {{"textDocument",
             {{"uri", uri}, {"languageId", "orvik"}, {"version", version}, {"text", text}}}});
  }
  void change(const std::string& uri, const std::string& text, int version) {
    // A change without a range replaces the full text of the document.
    notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", version}}},
                                      {"contentChanges", {{{"text", text}}}}});
  }
  // Parameters for requests about a position; line and character count from 0.
  static json at(const std::string& uri, int line, int character) {
    return {{"textDocument", {{"uri", uri}}},
            {"position", {{"line", line}, {"character", character}}}};
  }

 private:
  void read_loop() {
    std::string buf;
    char chunk[1 << 16];
    for (;;) {
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // One read may bring part of a frame or several, so buf keeps the remainder between reads.
      buf.append(chunk, static_cast<std::size_t>(n));
      // Frames exactly as the protocol has them: one Content-Length header.
      for (;;) {
        const std::size_t end = buf.find("\r\n\r\n");
        if (end == std::string::npos) break;
        const std::string head = buf.substr(0, end);
        const std::string key = "Content-Length: ";
        if (head.rfind(key, 0) != 0 || head.find("\r\n") != std::string::npos) {
          std::lock_guard<std::mutex> lock(mu_);
          bad_frame_ = true;
          // The start of the next frame is unknown after a bad header, so what is buffered is
          // dropped.
          buf.clear();
          break;
        }
        const std::size_t length = std::stoul(head.substr(key.size()));
        // For "Content-Length: 2" end is 17, and the frame is complete at 17 + 4 + 2 = 23 bytes;
        // with fewer, the header stays in buf and is read again after the next chunk.
        if (buf.size() < end + 4 + length) break;
        // With false as the last argument a malformed body yields a discarded value instead of an
        // exception, which would end the program from this thread.
        json m = json::parse(buf.substr(end + 4, length), nullptr, false);
        buf.erase(0, end + 4 + length);
        std::lock_guard<std::mutex> lock(mu_);
        if (m.is_discarded())
          bad_frame_ = true;
        else
          messages_.push_back(std::move(m));
        cv_.notify_all();
      }
    }
    std::lock_guard<std::mutex> lock(mu_);
    // Lets a waiting wait_for give up at once instead of using up its patience.
    closed_ = true;
    cv_.notify_all();
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<json> messages_;
  bool closed_ = false;
  bool bad_frame_ = false;
  bool exited_ = false;
  int status_ = -1;
  int last_id_ = 0;
};

}  // namespace orvik::test
