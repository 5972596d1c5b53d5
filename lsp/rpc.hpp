// JSON-RPC over a byte stream with LSP's framing: each message is a header
// section ("Content-Length: N" once, other headers ignored, an empty line) and N
// bytes of JSON. Header and body sizes are bounded; a message that breaks the
// framing becomes an error that the server answers, and reading goes on with
// the next header section.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace orvik::lsp {

// JSON-RPC's error codes, and LSP's for a request before initialize and for
// one that is understood but cannot be carried out.
enum RpcError {
  kParseError = -32700,
  kInvalidRequest = -32600,
  kMethodNotFound = -32601,
  kInvalidParams = -32602,
  kInternalError = -32603,
  kServerNotInitialized = -32002,
  kRequestFailed = -32803,
};

class Framer {
 public:
  static constexpr std::size_t kHeaderLimit = 8u << 10;  // bytes of one header section
  static constexpr std::size_t kBodyLimit = 32u << 20;   // bytes of one message

  struct Item {
    bool error = false;  // a framing error: `text` says what was wrong
    std::string text;    // the body, or the error
  };

  void feed(const char* data, std::size_t n);
  // The next complete message or framing error, in the order they came.
  bool next(Item& out);

 private:
  enum class State { Header, Resync, Body, Skip };
  void header_done();

  State state_ = State::Header;
  std::string header_;
  std::string body_;
  std::size_t need_ = 0;  // body bytes still to come (Body, Skip)
  int blank_ = 0;         // Resync: line ends seen in a row
  std::deque<Item> items_;
};

// The text of a message: its header and body.
std::string frame(const std::string& body);

}  // namespace orvik::lsp
