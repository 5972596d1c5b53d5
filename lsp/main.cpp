// orvik-lsp: the language server of ORVIK over standard input and output.
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "server.hpp"

#ifndef ORVIK_MESSAGES_URL
#define ORVIK_MESSAGES_URL ""
#endif

namespace {

const char kUsage[] =
    "usage: orvik-lsp [--stdio] [--debounce=MS] [--messages-url=URL]\n"
    "The ORVIK language server: speaks the Language Server Protocol on standard\n"
    "input and output, assembles every open document in memory as it changes,\n"
    "and writes no file.\n"
    "  --debounce=MS       quiet time after a change before the document is\n"
    "                      assembled (default 150)\n"
    "  --messages-url=URL  where docs/messages.md is, for the links of the\n"
    "                      diagnostics' codes (empty: no links)\n";

bool option(const char* arg, const char* name, std::string& value) {
  const std::size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
  value = arg + n + 1;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  orvik::lsp::ServerOptions opt;
  opt.messages_url = ORVIK_MESSAGES_URL;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    std::string v;
    if (std::strcmp(a, "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(a, "--version") == 0) {
      std::puts("orvik-lsp 0.01");
      return 0;
    }
    // Clients start servers with --stdio (the only transport there is) and
    // some with --clientProcessId=N.
    if (std::strcmp(a, "--stdio") == 0 || option(a, "--clientProcessId", v)) continue;
    if (option(a, "--messages-url", v)) {
      opt.messages_url = v;
      continue;
    }
    if (option(a, "--debounce", v)) {
      char* end = nullptr;
      const long ms = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != 0 || ms < 0 || ms > 60000) {
        std::fprintf(stderr, "orvik-lsp: --debounce takes 0 to 60000 milliseconds\n");
        return 2;
      }
      opt.debounce_ms = static_cast<int>(ms);
      continue;
    }
    std::fprintf(stderr, "orvik-lsp: unknown argument '%s'\n%s", a, kUsage);
    return 2;
  }
  // A client that goes away must end the server through the end of input,
  // not through a signal on the next write.
  std::signal(SIGPIPE, SIG_IGN);
#if defined(__GLIBC__)
  // The threads share two heaps rather than one each, and the allocator
  // keeps its thresholds fixed (it would otherwise raise them as large
  // blocks come and go, and keep up to 64 MB free at the top of a heap), so
  // that what a large document's last analysis and answers leave behind goes
  // back to the system: 100,000 lines open stay near 50 MB, not 130. Blocks
  // of 16 MB and more are mapped of their own; smaller ones come from the
  // heaps, which is faster for the runs' growing files than fresh pages.
  mallopt(M_ARENA_MAX, 2);
  mallopt(M_MMAP_THRESHOLD, 16 << 20);
#endif
  orvik::lsp::Server server(opt, [](const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(1, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  });
  return server.run(0);
}
