// Shared helpers for the tests: the parts of the core in memory for the tests
// of single units, whole assemblies in memory, and reading files.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "banner.hpp"
#include "io.hpp"
#include "memio.hpp"
#include "messages.hpp"
#include "orvik.hpp"
#include "reader.hpp"
#include "symbols.hpp"

namespace orvik::test {

// The console output of the dialogue up to and including the prompt.
inline std::string banner_and_prompt() { return kBannerAndPrompt; }

// The site a step stopped the run with, or 0 when it returned (0 is the site
// of "Normales Ende", which only the end of a whole run gives).
template <class F>
int stop_site(F&& step) {
  try {
    step();
  } catch (const RunEnd& end) {
    return end.site;
  }
  return 0;
}

// A file's content, or "<missing>".
inline std::string file_of(const MemFileSystem& fs, const std::string& name) {
  auto it = fs.files.find(name);
  return it == fs.files.end() ? std::string("<missing>") : it->second;
}

// A console and files in memory: what a whole run works on, whichever front
// end starts it.
struct MemIo {
  MemConsole con;
  MemFileSystem fs;

  std::string file(const std::string& name) const { return file_of(fs, name); }
};

// What each unit of the core works on: a console and files in memory, the
// context over them, and a symbol table set up for pass 1. The tests of the
// single units build their unit on it.
struct Core : MemIo {
  Context ctx{con, fs};
  Symbols sym{ctx};

  Core() { sym.setup_pass1(); }
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // Stores `source` as t.mac and opens it for reading, as a pass does.
  void open_source(const std::string& source) {
    fs.files["t.mac"] = source;
    ctx.mac = fs.open_read("t.mac");
  }
};

// A line sink that drops the lines, for a reader whose echo is not tested.
struct NoEcho : LineSink {
  void echo(const unsigned char*, int) override {}
};

// One dialogue run in memory: the source is t.mac, the name typed is "t", and
// an empty template mem.org is there. The assembler is kept after the run, so
// that its symbol table can be read (and a test may end it to see what its
// end changes). The console and the files stay where they are when a run is
// moved, since the assembler holds on to them.
class MemRun {
  std::unique_ptr<MemConsole> con_ = std::make_unique<MemConsole>();
  std::unique_ptr<MemFileSystem> fs_ = std::make_unique<MemFileSystem>();

 public:
  MemConsole& con = *con_;
  MemFileSystem& fs = *fs_;
  std::unique_ptr<Assembler> as;
  Result result{-1, -1, -1};

  explicit MemRun(const std::string& source, const std::string& typed = "t\n",
                  const std::string& mac_name = "t.mac") {
    con.in = typed;
    fs.files[mac_name] = source;
    fs.files["mem.org"] = "";
  }
  MemRun& run() {
    as = std::make_unique<Assembler>(con, fs);
    result = as->run_dialogue();
    return *this;
  }

  // The console output after the prompt.
  std::string tail() const { return con.out.substr(banner_and_prompt().size()); }
  std::string file(const std::string& name) const { return file_of(fs, name); }
  std::string lst() const { return file("t.lst"); }
  std::string bin() const { return file("t.bin"); }

  // The first entry of a name in the symbol table the run left: its kind and
  // value, or kind 0 when there is none.
  struct Entry {
    int kind;
    int32_t value;
    bool operator==(const Entry&) const = default;
    friend void PrintTo(const Entry& e, std::ostream* os) {
      *os << "{kind " << e.kind << ", value " << e.value << "}";
    }
  };
  Entry entry(const std::string& name) const {
    const Symbols& s = as->symbols();
    for (int i = 0; i <= s.lab_last; ++i)
      if (s.lab_guelt[i] != 0 && s.name(i) == name) return {s.lab_guelt[i], s.lab_wert[i]};
    return {0, 0};
  }
};

// Assembles `source` as t.mac and returns the run.
inline MemRun assemble(const std::string& source) {
  MemRun r(source);
  r.run();
  return r;
}

// The message line of a run that stopped with `site` at `line`.
inline std::string message_line(int site, const char* text, int line) {
  return "\n\n" + std::to_string(site) + " : " + text + " in Zeile " + std::to_string(line) + "\n";
}

// The bytes of a file; the test fails when it cannot be opened.
inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  EXPECT_TRUE(f) << path;
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A file of tests/fixtures, named relative to that folder.
inline std::string fixture_file(const std::string& name) {
  return read_file(std::string(ORVIK_FIXTURES) + "/" + name);
}

// Bytes as lower-case hex pairs separated by blanks ("12 34").
inline std::string hex_bytes(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

}  // namespace orvik::test
