// Files and a console held in memory, with switches that make chosen files
// fail: for the in-memory tools, the tests and fuzzing.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "io.hpp"

namespace orvik {

// Thrown by an in-memory file that would grow beyond the cap its file system
// was given. Only test harnesses set a cap.
struct FileCapExceeded {};

// Files held in memory: for tests and fuzzing.
class MemFileSystem : public FileSystem {
 public:
  std::map<std::string, std::string> files;
  // Names that cannot be opened (for reading or writing).
  std::set<std::string> locked;
  // Names that cannot be opened for reading from their n-th opening on,
  // counted from 0: 0 fails every one, 1 lets the first one through.
  std::map<std::string, int> fail_reads;
  // How often each name has been opened for reading.
  std::map<std::string, int> reads;
  // Writes to these names fail from the given byte offset on.
  std::map<std::string, std::size_t> fail_at;
  // Names whose close fails.
  std::set<std::string> fail_close;
  // When not 0: an output file that would exceed this many bytes throws
  // FileCapExceeded.
  std::size_t cap = 0;
  // When not 0: a file is read this many bytes at a time, so that a reader
  // meets the end of the buffer everywhere (0: the whole file at once).
  std::size_t read_piece = 0;
  // When not 0: a write that would take a file past this many bytes throws
  // FileLimitExceeded, and the file's name goes into `over_limit`.
  std::size_t limit = 0;
  std::set<std::string> over_limit;

  bool has(const std::string& name) const { return files.count(name) != 0; }
  std::unique_ptr<InStream> open_read(const std::string& name) override;
  std::unique_ptr<OutStream> open_write(const std::string& name) override;
  // A scratch file in memory, which takes as many bytes as an output may
  // hold under `cap` and `limit`.
  std::unique_ptr<Scratch> open_scratch(const std::string& name) override;
  bool missing(const std::string& name) override {
    return !locked.count(name) && !files.count(name);
  }
};

// A console that reads from a string and collects what is written.
class MemConsole : public Console {
 public:
  explicit MemConsole(std::string input = {}) : in(std::move(input)) {}
  std::string in;
  std::size_t pos = 0;
  std::string out;
  int read_char() override { return pos < in.size() ? static_cast<unsigned char>(in[pos++]) : -1; }
  void write(const char* s, std::size_t n) override { out.append(s, n); }
  void flush() override {}
};

}  // namespace orvik
