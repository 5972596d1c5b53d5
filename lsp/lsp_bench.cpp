// What the language server answers, and in what time, on a source of 10,000
// lines: the analysis (the run in memory with records, the reading of the
// lines, the references placed), each answer made from it and written as
// JSON, and the whole way through orvik-lsp over a pipe: a change of the
// whole text to its diagnostics, a typed character to its diagnostics, and
// a request to its response. Then a source of 100,000 lines: a typed
// character to its diagnostics, and the memory the server holds with it
// open.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "analysis.hpp"

namespace {

using orvik::lsp::Analysis;
using orvik::lsp::Encoding;
using orvik::lsp::json;

// A threshold, not an exact count: source() adds a function's five lines as one piece, so its text
// ends at 10002 lines.
constexpr int kLines = 10000;

// 20 label blocks of functions, each with a label, a local loop and uses of
// a block symbol, a global and the function's own names.
const std::string& source() {
  // Built on the first call and kept, so the analysis, the edits and the requests below all work
  // on the same bytes.
  static const std::string text = [] {
    std::string s = "buf::    dc.w 0\n";
    int lines = 1;
    char line[512];
    for (int b = 0; lines < kLines; ++b) {
      if (b > 0) {
        // The names size and f0 to f98 come again in each block, so a new block is opened before
        // they are repeated.
        s += "        label_block\n";
        ++lines;
      }
      s += "size    = 16\n";
      ++lines;
      for (int f = 0; f < 99 && lines < kLines; ++f) {
        std::snprintf(line, sizeof line,
                      "f%d:     add size, buf, f%d\n"
                      "_loop:   nadd _loop, f%d, buf\n"
                      "         br _loop\n"
                      "         dc.w f%d, size, _loop ; the function's words\n"
                      "         bne f%d\n",
                      f, f, f, f, f);
        s += line;
        lines += 5;
      }
    }
    return s;
  }();
  return text;
}

// 100,000 lines that assemble (the memory has room for 32,768 words and the
// symbol table for 5,001 names, so most lines make no code): 2,000
// functions of 50 lines, each with a label, a local loop, assignments to an
// @ name, a block switched off by if, comments and blank lines; a label
// block every 100 functions.
const std::string& large_source() {
  static const std::string text = [] {
    std::string s = "buf::    dc.w 0\n@n = 0\nsize    = 16\n";
    char line[512];
    for (int f = 0; f < 2000; ++f) {
      if (f % 100 == 99) s += "        label_block\nsize    = 16\n";
      std::snprintf(line, sizeof line, "f%d:     add size, buf, f%d\n_loop:   br _loop\n", f, f);
      s += line;
      for (int k = 0; k < 48; ++k) {
        switch (k % 10) {
          case 0: s += "; the function's words and what they do\n"; break;
          case 1:
            std::snprintf(line, sizeof line, "@n = @n + f%d * 2 - size\n", f);
            s += line;
            break;
          case 2:
            std::snprintf(line, sizeof line, "         if f%d - f%d\n", f, f);
            s += line;
            break;
          case 3: s += "         add size, buf, _loop ; switched off\n"; break;
          case 4: s += "         endif\n"; break;
          case 5: s += "@n = @n - buf + _loop\n"; break;
          case 6: s += "; nothing\n"; break;
          case 7:
            std::snprintf(line, sizeof line,
                          k == 7 ? "         add @n & 1, size, f%d ; one\n" : "@n = @n + f%d\n", f);
            s += line;
            break;
          case 8: s += "@n = size\n"; break;
          default: s += "\n"; break;
        }
      }
    }
    return s;
  }();
  return text;
}

// Line 5002 is "f6:     add size, buf, f6" in the middle of the text; column
// 16 is the block symbol size, used 198 times in its block.
constexpr int kLine = 5002;

// One analysis shared by the benchmarks that go through answer(); it is const and made once, so
// they measure the queries and not the run.
const Analysis& analysis() {
  static const Analysis a(source());
  return a;
}

// An iteration covers the construction of an Analysis and its destruction at the end of the loop
// body.
void BM_Analysis(benchmark::State& state) {
  for (auto _ : state) {
    Analysis a(source());
    benchmark::DoNotOptimize(a.site());
  }
  state.counters["lines"] = kLines;
  state.counters["bytes"] = static_cast<double>(source().size());
}
BENCHMARK(BM_Analysis)->Unit(benchmark::kMillisecond);

// An answer as the server writes it.
std::string text_of(const json& j) { return j.dump(); }
std::string text_of(std::string s) { return s; }

template <typename F>
void answer(benchmark::State& state, F make) {
  const Analysis& a = analysis();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = text_of(make(a));
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["json_bytes"] = static_cast<double>(bytes);
}

void BM_Diagnostics(benchmark::State& s) {
  answer(s, [](const Analysis& a) { return a.diagnostics(Encoding::Utf16, "x"); });
}
void BM_DocumentSymbols(benchmark::State& s) {
  answer(s, [](const Analysis& a) { return a.document_symbols(Encoding::Utf16); });
}
void BM_Definition(benchmark::State& s) {
  answer(s, [](const Analysis& a) {
    return a.definition({kLine, 16}, Encoding::Utf16, "file:///p.mac");
  });
}
void BM_References(benchmark::State& s) {
  answer(s, [](const Analysis& a) {
    return a.references({kLine, 16}, true, Encoding::Utf16, "file:///p.mac");
  });
}
void BM_Hover(benchmark::State& s) {
  answer(s, [](const Analysis& a) { return a.hover({kLine, 16}, Encoding::Utf16); });
}
void BM_Completion(benchmark::State& s) {
  answer(s, [](const Analysis& a) { return a.completion({kLine, 16}, Encoding::Utf16); });
}
// The hints of the 100 lines an editor shows, the semantic tokens, the
// folding ranges and the formatting of the whole text.
void BM_InlayHints(benchmark::State& s) {
  answer(s, [](const Analysis& a) {
    return a.inlay_hints(kLine, kLine + 99, false, Encoding::Utf16);
  });
}
void BM_SemanticTokens(benchmark::State& s) {
  answer(s, [](const Analysis& a) { return a.semantic_tokens(Encoding::Utf16); });
}
void BM_FoldingRanges(benchmark::State& s) {
  answer(s, [](const Analysis& a) { return a.folding_ranges(); });
}
void BM_Formatting(benchmark::State& s) {
  answer(s, [](const Analysis& a) { return a.formatting(Encoding::Utf16); });
}
void BM_Rename(benchmark::State& s) {
  answer(s, [](const Analysis& a) {
    std::string refusal;
    return a.rename({kLine, 16}, "width", Encoding::Utf16, "file:///p.mac", refusal);
  });
}
BENCHMARK(BM_InlayHints)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SemanticTokens)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldingRanges)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Formatting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rename)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Diagnostics)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DocumentSymbols)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Definition)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_References)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Hover)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Completion)->Unit(benchmark::kMicrosecond);

// The server itself, started once, debounce 0.
class Server {
 public:
  explicit Server(const std::string& text) {
    int to[2], from[2];
    if (pipe(to) != 0 || pipe(from) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to[0], 0);
      dup2(from[1], 1);
      close(to[1]);
      close(from[0]);
      execl(ORVIK_LSP_BINARY, ORVIK_LSP_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(to[0]);
    close(from[1]);
    in_ = to[1];
    out_ = from[0];
    send({{"jsonrpc", "2.0"},
          {"id", 0},
          {"method", "initialize"},
          {"params",
           {{"capabilities", json::object()}, {"initializationOptions", {{"debounce", 0}}}}}});
    receive();
    send({{"jsonrpc", "2.0"},
          {"method", "textDocument/didOpen"},
          {"params",
           {{"textDocument",
             {{"uri", "file:///p.mac"},
              {"languageId", "orvik"},
              {"version", 0},
              {"text", text}}}}}});
    receive();
  }
  pid_t pid() const { return pid_; }
  ~Server() {
    close(in_);
    int status;
    waitpid(pid_, &status, 0);
    close(out_);
  }
  void send(const json& m) {
    const std::string body = m.dump();
    const std::string text = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = write(in_, text.data() + done, text.size() - done);
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
  }
  // The body of the next message.
  std::string receive() {
    for (;;) {
      const std::size_t end = buf_.find("\r\n\r\n");
      if (end != std::string::npos) {
        const std::size_t length = std::stoul(buf_.substr(16, end - 16));
        if (buf_.size() >= end + 4 + length) {
          std::string body = buf_.substr(end + 4, length);
          buf_.erase(0, end + 4 + length);
          return body;
        }
      }
      char chunk[1 << 16];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) std::abort();
      buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_;
  // Named from the server's side: this process writes to in_ and reads from out_.
  int in_, out_;
  std::string buf_;
};

Server& server() {
  static Server s(source());
  return s;
}

// One character typed into a comment of line `line` at `column`, and in the
// next iteration taken out again: each iteration one version, assembling,
// to its diagnostics.
void typed_character(benchmark::State& state, Server& s, int line, int column) {
  static int version = 100000;
  bool typed = false;
  for (auto _ : state) {
    typed = !typed;
    json edit = {{"range",
                  {{"start", {{"line", line}, {"character", column}}},
                   {"end", {{"line", line}, {"character", typed ? column : column + 1}}}}},
                 {"text", typed ? "x" : ""}};
    s.send({{"jsonrpc", "2.0"},
            {"method", "textDocument/didChange"},
            {"params",
             {{"textDocument", {{"uri", "file:///p.mac"}, {"version", version++}}},
              {"contentChanges", json::array({edit})}}}});
    benchmark::DoNotOptimize(s.receive());
  }
  // An even count leaves the text as it was for the benchmarks after it.
  if (typed) {
    json edit = {{"range",
                  {{"start", {{"line", line}, {"character", column}}},
                   {"end", {{"line", line}, {"character", column + 1}}}}},
                 {"text", ""}};
    s.send({{"jsonrpc", "2.0"},
            {"method", "textDocument/didChange"},
            {"params",
             {{"textDocument", {{"uri", "file:///p.mac"}, {"version", version++}}},
              {"contentChanges", json::array({edit})}}}});
    s.receive();
  }
}

void BM_StdioChangeToDiagnostics(benchmark::State& state) {
  Server& s = server();
  // Numbers start over when the library calls this function again. The server stores a version
  // without asking that it rise.
  int version = 1;
  for (auto _ : state) {
    s.send({{"jsonrpc", "2.0"},
            {"method", "textDocument/didChange"},
            {"params",
             {{"textDocument", {{"uri", "file:///p.mac"}, {"version", version++}}},
              {"contentChanges", {{{"text", source()}}}}}}});
    benchmark::DoNotOptimize(s.receive());
  }
}
BENCHMARK(BM_StdioChangeToDiagnostics)->Unit(benchmark::kMillisecond);

// Line 5005 is "dc.w f6, size, _loop ; ...": column 40 is in its comment.
void BM_StdioTypedCharacter(benchmark::State& state) {
  typed_character(state, server(), kLine + 3, 40);
}
BENCHMARK(BM_StdioTypedCharacter)->Unit(benchmark::kMillisecond);

// Sends a request and takes the next message as its response. That holds because the document has
// no change pending here: otherwise the server would publish diagnostics before it answers.
template <typename P>
void request(benchmark::State& state, const char* method, P params) {
  Server& s = server();
  int id = 1;
  for (auto _ : state) {
    s.send({{"jsonrpc", "2.0"}, {"id", id++}, {"method", method}, {"params", params()}});
    benchmark::DoNotOptimize(s.receive());
  }
}
json at() {
  return {{"textDocument", {{"uri", "file:///p.mac"}}},
          {"position", {{"line", kLine}, {"character", 16}}}};
}
void BM_StdioDocumentSymbols(benchmark::State& s) {
  request(s, "textDocument/documentSymbol", [] {
    return json{{"textDocument", {{"uri", "file:///p.mac"}}}};
  });
}
void BM_StdioDefinition(benchmark::State& s) { request(s, "textDocument/definition", at); }
void BM_StdioHover(benchmark::State& s) { request(s, "textDocument/hover", at); }
void BM_StdioCompletion(benchmark::State& s) { request(s, "textDocument/completion", at); }
BENCHMARK(BM_StdioDocumentSymbols)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdioDefinition)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdioHover)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdioCompletion)->Unit(benchmark::kMicrosecond);

// The large source: line 50,005 (from 0) is a comment line,
// "; the function's words and what they do", in the middle of the text.
Server& large_server() {
  static Server s(large_source());
  return s;
}
void BM_Stdio100kTypedCharacter(benchmark::State& state) {
  typed_character(state, large_server(), 50005, 10);
}
BENCHMARK(BM_Stdio100kTypedCharacter)->Unit(benchmark::kMillisecond);

double resident_mb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// The memory the server holds with the 100,000 lines open and analysed
// (a hover answered), and again after ten typed characters, each followed by
// an outline as editors ask for one after each change.
void BM_Resident100k(benchmark::State& state) {
  double open = 0, edited = 0;
  for (auto _ : state) {
    Server s(large_source());
    auto settle = [&](int id) {
      s.send({{"jsonrpc", "2.0"},
              {"id", id},
              {"method", "textDocument/hover"},
              {"params",
               {{"textDocument", {{"uri", "file:///p.mac"}}},
                {"position", {{"line", 3}, {"character", 1}}}}}});
      benchmark::DoNotOptimize(s.receive());
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    settle(1);
    open = resident_mb(s.pid());
    for (int v = 1; v <= 10; ++v) {
      json edit = {{"range",
                    {{"start", {{"line", 50000}, {"character", 0}}},
                     {"end", {{"line", 50000}, {"character", 0}}}}},
                   {"text", ";"}};
      s.send({{"jsonrpc", "2.0"},
              {"method", "textDocument/didChange"},
              {"params",
               {{"textDocument", {{"uri", "file:///p.mac"}, {"version", v}}},
                {"contentChanges", json::array({edit})}}}});
      benchmark::DoNotOptimize(s.receive());
      s.send({{"jsonrpc", "2.0"},
              {"id", 100 + v},
              {"method", "textDocument/documentSymbol"},
              {"params", {{"textDocument", {{"uri", "file:///p.mac"}}}}}});
      benchmark::DoNotOptimize(s.receive());
    }
    settle(2);
    edited = resident_mb(s.pid());
  }
  state.counters["open_MB"] = open;
  state.counters["after_edits_MB"] = edited;
  state.counters["bytes"] = static_cast<double>(large_source().size());
}
BENCHMARK(BM_Resident100k)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
