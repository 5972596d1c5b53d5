// The outputs of a command-line run, written under temporary names beside
// their final names and put in place only when the run is over, so that no
// file under a final name is ever half written or mixed from two runs, and a
// failed or interrupted run leaves older files as they were.
#pragma once

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "io.hpp"

namespace orvik {

class StagedFiles : public FileSystem {
 public:
  // `outputs` are the final names of the files the run may write, in the
  // order they are put in place; the first is the list file, the one output
  // a failed run may keep. Every other name is passed to `disk` as it is.
  StagedFiles(FileSystem& disk, const std::vector<std::string>& outputs);
  // Removes the temporary files not put in place.
  ~StagedFiles() override;
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  // An output is read from its temporary file (the BIN file is read back
  // after it is closed).
  std::unique_ptr<InStream> open_read(const std::string& name) override;
  // An output is made as ".NAME.XXXXXX" in the directory of the file it
  // replaces (behind a symbolic link: the file the link leads to). An output
  // that exists and is no regular file (a device, a FIFO) is written
  // directly under its own name.
  std::unique_ptr<OutStream> open_write(const std::string& name) override;
  // A scratch file beside the file an output replaces.
  std::unique_ptr<Scratch> open_scratch(const std::string& name) override;
  bool missing(const std::string& name) override { return disk_.missing(name); }

  // Renames the temporary files into place, in the order of the outputs:
  // all of them when `complete`, else only the list file, and that only
  // when `keep_list` and every write to it succeeded. The others are
  // removed. A signal that is pending when this begins counts as a failed
  // run: nothing is put in place. Returns the name of the output whose
  // rename failed (the temporary files after it are removed), or an empty
  // string.
  std::string put_in_place(bool complete, bool keep_list);

  // The temporary files that exist now (for tests).
  std::vector<std::string> temporaries() const;

 private:
  struct Output;
  FileSystem& disk_;
  std::vector<std::unique_ptr<Output>> outputs_;
  Output* find(const std::string& name) const;
};

// From here on, SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the temporary
// files of every StagedFiles that exists, and then end the process by the
// same signal. A signal that the process was started with ignored stays
// ignored.
void remove_temporaries_on_signal();

}  // namespace orvik
