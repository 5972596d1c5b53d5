// The real program started and left running: for runs that are interrupted
// by a signal, and for many runs at the same time.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "e2e_support.hpp"

namespace orvik::test {

// The assembler started in `dir` with `args`, nothing on standard input;
// standard output and error go to files of its own.
class Running {
 public:
  Running(const std::filesystem::path& dir, const std::vector<std::string>& args)
      : io_(std::make_unique<TempDir>()) {
    pid_ = fork();
    if (pid_ == 0) {
      // As a shell starts a command: every signal at its default, none held.
      for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(s, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      if (chdir(dir.c_str()) != 0) _exit(127);
      int in = open("/dev/null", O_RDONLY);
      int out = open((*io_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open((*io_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0) _exit(127);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(ORVIK_BINARY));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(ORVIK_BINARY, argv.data());
      _exit(127);
    }
  }
  ~Running() {
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGKILL);
      wait();
    }
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  pid_t pid() const { return pid_; }
  void send(int sig) const { kill(pid_, sig); }
  // Waits for the end; the raw status of waitpid.
  int wait() {
    if (!done_) {
      while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
      }
      done_ = true;
    }
    return status_;
  }
  ProcResult result() {
    const int w = wait();
    ProcResult r;
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    r.out = io_->read("out");
    r.err = io_->read("err");
    return r;
  }

 private:
  std::unique_ptr<TempDir> io_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool done_ = false;
};

// The names in `dir` that begin with a full stop: temporary files.
inline std::vector<std::string> hidden_entries(const TempDir& dir, const std::string& sub = "") {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir / sub)) {
    const std::string n = e.path().filename().string();
    if (!n.empty() && n[0] == '.') names.push_back(n);
  }
  return names;
}

}  // namespace orvik::test
