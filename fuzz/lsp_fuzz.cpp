// libFuzzer target for the language server's framing and dispatch: the
// input is what a client writes to orvik-lsp, handed to the server in up to
// three pieces, all on one thread (the server made without its threads).
// Whatever comes, the server must not crash, hang or leak, and what it
// writes must be well-framed JSON-RPC: each message one Content-Length
// header and a JSON object with "jsonrpc": "2.0", a notification with a
// method (or the request window/showDocument), or a response with an id and
// exactly one of result and error.
//
// Byte 0 chooses a start: bit 0 sends initialize, initialized and the
// didOpen of a small document before the input, bit 1 offers UTF-8
// positions in it. Bytes 1 and 2 pick where the input is cut into pieces.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "rpc.hpp"
#include "server.hpp"

namespace {

using orvik::lsp::json;

[[noreturn]] void fail(const std::string& why, const std::string& output) {
  std::fprintf(stderr, "orvik_lsp_fuzz: %s\noutput: %.2000s\n", why.c_str(), output.c_str());
  std::abort();
}

std::string prelude(bool utf8) {
  json caps = json::object();
  if (utf8) caps = {{"general", {{"positionEncodings", {"utf-8"}}}}};
  const json init = {{"jsonrpc", "2.0"},
                     {"id", 0},
                     {"method", "initialize"},
                     {"params",
                      {{"processId", nullptr},
                       {"capabilities", caps},
                       {"initializationOptions", {{"debounce", 0}}}}}};
  const json initialized = {
      {"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", json::object()}};
  const json open = {{"jsonrpc", "2.0"},
                     {"method", "textDocument/didOpen"},
                     {"params",
                      {{"textDocument",
                        {{"uri", "file:///f.mac"},
                         {"languageId", "orvik"},
                         {"version", 1},
                         {"text",
                          "start:: br _loop\n_loop: dc.w start, x\nx = 'a'\n@n = 1\n"
                          "  if @n\n  add x, @n, $10\n  endif\n  label_block\n"}}}}}};
  return orvik::lsp::frame(init.dump()) + orvik::lsp::frame(initialized.dump()) +
         orvik::lsp::frame(open.dump());
}

// Takes the server's output apart and checks each message.
void check(const std::string& out) {
  std::size_t at = 0;
  const std::string key = "Content-Length: ";
  while (at < out.size()) {
    if (out.compare(at, key.size(), key) != 0) fail("a message without its header", out);
    const std::size_t end = out.find("\r\n\r\n", at);
    if (end == std::string::npos) fail("a header without its end", out);
    const std::string digits = out.substr(at + key.size(), end - at - key.size());
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
      fail("a header that is not one Content-Length", out);
    const std::size_t length = std::stoul(digits);
    if (end + 4 + length > out.size()) fail("a body shorter than its length", out);
    const json m = json::parse(out.substr(end + 4, length), nullptr, false);
    at = end + 4 + length;
    if (!m.is_object() || m.value("jsonrpc", "") != "2.0")
      fail("a message that is no JSON-RPC", out);
    if (m.contains("method")) {
      // A notification, or the one request the server sends the client.
      if (!m["method"].is_string() || (m.contains("id") && m["method"] != "window/showDocument"))
        fail("a bad notification or request", out);
      continue;
    }
    if (!m.contains("id") || m.contains("result") == m.contains("error"))
      fail("a response without id, or without exactly one of result and error", out);
    if (m.contains("error") &&
        (!m["error"]["code"].is_number_integer() || !m["error"]["message"].is_string()))
      fail("an error without code and message", out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  std::string input(reinterpret_cast<const char*>(data) + 3, size - 3);
  if (data[0] & 1) input = prelude(data[0] & 2) + input;
  std::string out;
  {
    orvik::lsp::ServerOptions opt;
    opt.debounce_ms = 0;
    opt.messages_url = "m.md";
    orvik::lsp::Server server(
        opt,
        [&out](const std::string& text) {
          out += text;
          return true;
        },
        false);
    std::size_t cut1 = input.empty() ? 0 : data[1] % (input.size() + 1);
    std::size_t cut2 = input.empty() ? 0 : data[2] % (input.size() + 1);
    if (cut2 < cut1) std::swap(cut1, cut2);
    server.feed(input.data(), cut1);
    server.feed(input.data() + cut1, cut2 - cut1);
    server.feed(input.data() + cut2, input.size() - cut2);
    server.settle();
  }
  check(out);
  return 0;
}
