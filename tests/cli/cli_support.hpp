// The real program started and left running: for runs that are interrupted
// by a signal, and for many runs at the same time.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.hpp"

namespace orvik::test {

// The assembler started in `dir` with `args`, nothing on standard input;
// standard output and error go to files of its own. `file_limit` is the
// largest file it may write, as `ulimit -f` sets it.
class Running {
 public:
  Running(const std::filesystem::path& dir, const std::vector<std::string>& args,
          rlim_t file_limit = RLIM_INFINITY)
      : io_(std::make_unique<TempDir>()) {
    pid_ = fork();
    if (pid_ == 0) {
      // As a shell starts a command: every signal at its default, none held;
      // no core dump for the signals that would make one.
      for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_DFL);
      const struct rlimit no_core = {0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      if (file_limit != RLIM_INFINITY) {
        const struct rlimit files = {file_limit, file_limit};
        setrlimit(RLIMIT_FSIZE, &files);
      }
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

// Waits until the process `pid` has an output open in `dir` (a file it is
// making, unnamed or under a temporary name) of at least `size` bytes;
// false after 60 seconds.
inline bool wait_for_output(pid_t pid, const std::filesystem::path& dir, std::uintmax_t size) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  while (std::chrono::steady_clock::now() < end) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
      std::error_code link_ec, size_ec;
      // An unnamed file shows as "DIR/#INODE (deleted)".
      const std::filesystem::path file = std::filesystem::read_symlink(e.path(), link_ec);
      const std::string name = file.filename().string();
      if (link_ec || file.parent_path() != dir || name.empty() ||
          (name[0] != '#' && name[0] != '.'))
        continue;
      const std::uintmax_t have = std::filesystem::file_size(e.path(), size_ec);
      if (!size_ec && have >= size) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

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
