// The outputs of a command-line run, written where no one sees them and put
// in place only when the run is over, so that no file under a final name is
// ever half written or mixed from two runs, and a failed or interrupted run
// leaves older files as they were.
//
// An output is an unnamed file in the directory of the file it replaces
// (unnamed.hpp): it vanishes with the process, however the process ends.
// Where the file system takes no unnamed file, it is a named temporary file
// ".NAME.XXXXXX" there, which a signal that ends the process removes first
// (remove_temporaries_on_signal).
#pragma once

#include <csignal>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io.hpp"

namespace orvik {

// A file that failed, and how: "create", "write" or "read", the name as the
// run gave it, and the errno of the failure.
struct FileError {
  const char* verb;
  std::string name;
  int error;
};

class StagedFiles : public FileSystem {
 public:
  // Whether outputs may be unnamed files; Never makes every one a named
  // temporary file, as on a file system that takes none.
  enum class Unnamed { WherePossible, Never };

  // `outputs` are the final names of the files the run may write, in the
  // order they are put in place; the first is the list file, the one output
  // a failed run may keep. Every other name is passed to `disk` as it is.
  StagedFiles(FileSystem& disk, const std::vector<std::string>& outputs,
              Unnamed unnamed = Unnamed::WherePossible);
  // Removes the files not put in place.
  ~StagedFiles() override;
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  // Keeps the first `bytes` bytes written to the output `name` as they are
  // written; open_read of it then reads them, never the file (which may be a
  // pipe, a terminal or a device). The other outputs cannot be read.
  void hold(const std::string& name, std::size_t bytes);

  std::unique_ptr<InStream> open_read(const std::string& name) override;
  // An output is made beside the file it replaces (behind a symbolic link:
  // the file the link leads to). An output that exists and is no regular
  // file (a device, a FIFO) is written directly under its own name.
  std::unique_ptr<OutStream> open_write(const std::string& name) override;
  // A scratch file beside the file an output replaces.
  std::unique_ptr<Scratch> open_scratch(const std::string& name) override;
  bool missing(const std::string& name) override { return disk_.missing(name); }
  // An output being made as an unnamed file becomes the scratch file
  // itself, which is put in place as it would have been.
  bool adopt(const std::string& name, std::unique_ptr<OutStream>& out, Scratch& s) override;

  // Puts the outputs in place, in their order: all of them when `complete`,
  // else only the list file, and that only when `keep_list` and every write
  // to it succeeded. The others are dropped. A signal that is pending when
  // this begins counts as a failed run: nothing is put in place. Returns the
  // name of the output that could not be put in place (the ones after it are
  // dropped), or an empty string.
  std::string put_in_place(bool complete, bool keep_list);

  // Whether a file is being made for the output `name`, to be put in place
  // (not one written directly).
  bool making(const std::string& name) const;

  // The first failure of the file `name` in this run (opening it, or a write
  // that its close reported), if any.
  std::optional<FileError> failure(const std::string& name) const;
  // The output whose close first reported a lost write, if any.
  std::optional<FileError> lost_write() const;

  // The named temporary files that exist now (for tests).
  std::vector<std::string> temporaries() const;

  struct Output;

 private:
  FileSystem& disk_;
  Unnamed unnamed_;
  std::vector<std::unique_ptr<Output>> outputs_;
  std::map<std::string, FileError> failures_;
  std::optional<FileError> lost_write_;
  Output* find(const std::string& name) const;
  void note(const char* verb, const std::string& name, int error);
  friend class NotedOut;
};

// From here on, every signal whose default action ends the process (SIGINT,
// SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXFSZ,
// SIGXCPU, SIGVTALRM, SIGPROF and the others) removes the named temporary
// files of every StagedFiles that exists, and then ends the process by the
// same signal. A signal that the process was started with ignored stays
// ignored, and one that already has a handler keeps it.
void remove_temporaries_on_signal();

// The signals that remove_temporaries_on_signal takes over.
std::vector<int> ending_signals();

}  // namespace orvik
