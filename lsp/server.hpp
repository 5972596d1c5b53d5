// The language server: the open documents with their versions, the handlers
// of the protocol's messages, and the loop that reads the client's messages,
// assembles each changed document after a quiet time and publishes its
// diagnostics.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "analysis.hpp"
#include "rpc.hpp"
#include "text.hpp"

namespace orvik::lsp {

// The bytes and lines a document may have to be assembled, and the bytes it
// may have to be kept at all.
inline constexpr std::size_t kDocumentLimit = 16u << 20;
inline constexpr std::size_t kLineLimit = 500000;
inline constexpr std::size_t kStoreLimit = 64u << 20;

struct ServerOptions {
  int debounce_ms = 150;              // quiet time after a change before the run
  std::string messages_url;           // docs/messages.md, for the links of codes
  bool inlay_addresses_only = false;  // inlay hints without the code
};

class Server {
 public:
  using Clock = std::chrono::steady_clock;

  Server(int in, int out, ServerOptions options) : in_(in), out_(out), opt_(std::move(options)) {}
  // Serves until exit or the end of input; returns the exit status.
  int run();

 private:
  struct Document {
    int64_t version = 0;
    std::string text;
    bool lost = false;     // the text grew too large, or was edited too often, and was dropped
    bool pending = false;  // a run is due
    Clock::time_point due;
    std::unique_ptr<Analysis> analysis;  // of `analysed`
    // The last analysis that reached further than `analysis` (a run that
    // stopped at a later line, or in a later pass), while there is one.
    std::unique_ptr<Analysis> further;
    int64_t analysed = 0;
    bool has_analysis = false;
  };

  bool read_input(bool wait, int timeout_ms);
  bool input_waiting() const;
  void handle(const std::string& body);
  void dispatch(const nlohmann::json& msg);
  nlohmann::json request(const std::string& method, const nlohmann::json& params);
  void notification(const std::string& method, const nlohmann::json& params);
  void run_due();
  void schedule(Document& d);
  static void take(Document& d, std::unique_ptr<Analysis> a);
  const Analysis* ensure(const std::string& uri, Document& d);
  void publish(const std::string& uri, const Document& d);
  nlohmann::json diagnostics(const Document& d) const;
  void send(const nlohmann::json& msg);
  void reply_error(const nlohmann::json& id, int code, const std::string& message);
  void log(const std::string& text);

  nlohmann::json initialize(const nlohmann::json& params);
  void did_open(const nlohmann::json& params);
  void did_change(const nlohmann::json& params);
  void did_close(const nlohmann::json& params);
  nlohmann::json on_document(const std::string& method, const nlohmann::json& params);

  int in_, out_;
  ServerOptions opt_;
  Framer framer_;
  Encoding enc_ = Encoding::Utf16;
  bool initialized_ = false;
  bool shutdown_ = false;
  bool exit_ = false;
  bool eof_ = false;
  bool broken_ = false;  // the output cannot be written
  std::map<std::string, Document> docs_;
  int64_t sent_requests_ = 0;  // requests to the client, for their ids
};

}  // namespace orvik::lsp
