// Shared helpers for the tests: whole assemblies in memory.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "io.hpp"
#include "memio.hpp"
#include "orvik.hpp"

namespace orvik::test {

// The console output of the dialogue up to and including the prompt.
inline std::string banner_and_prompt() {
  return "\n  *****************************************"
         "\n  *                                       *"
         "\n  *    OOO   RRRR   V   V  IIIII  K   K   *"
         "\n  *   O   O  R   R   V V     I    K  K    *"
         "\n  *   O   O  RRRR    V V     I    KKK     *"
         "\n  *   O   O  R   R   V V     I    K  K    *"
         "\n  *    OOO   R   R    V    IIIII  K   K   *"
         "\n  *                                       *"
         "\n  *                                       *"
         "\n  *                                       *"
         "\n  *             Version 0.01              *"
         "\n  *               12.11.07                *"
         "\n  *                                       *"
         "\n  *                                       *"
         "\n  *****************************************"
         "\n\n"
         "\n\n  Filename (ohne .mac): ";
}

// One dialogue run in memory: the source is t.mac, the name typed is "t".
struct MemRun {
  MemConsole con;
  MemFileSystem fs;
  Result result{-1, -1, -1};

  explicit MemRun(const std::string& source, const std::string& typed = "t\n",
                  const std::string& mac_name = "t.mac") {
    con.in = typed;
    fs.files[mac_name] = source;
    fs.files["mem.org"] = "";
  }
  MemRun& run() {
    auto a = std::make_unique<Assembler>(con, fs);
    result = a->run_dialogue();
    return *this;
  }
  // The console output after the prompt.
  std::string tail() const { return con.out.substr(banner_and_prompt().size()); }
  std::string file(const std::string& name) const {
    auto it = fs.files.find(name);
    return it == fs.files.end() ? std::string("<missing>") : it->second;
  }
  std::string lst() const { return file("t.lst"); }
  std::string bin() const { return file("t.bin"); }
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
