// Outputs under temporary names, and their removal on a signal.
#include "staged.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace orvik {

namespace {

constexpr std::size_t kBuffer = 65536;
constexpr int kLinkHops = 40;  // as the system follows them
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The temporary files a signal handler removes: a fixed table that the
// handler reads without taking a lock or allocating. An entry is claimed by
// an output before its file can exist; `live` says the file exists now.
struct Temporary {
  const char* volatile path = nullptr;
  volatile sig_atomic_t live = 0;
  volatile sig_atomic_t claimed = 0;
};
constexpr int kTemporaries = 64;
Temporary g_temporaries[kTemporaries];

extern "C" void remove_and_end(int sig) {
  for (Temporary& t : g_temporaries)
    if (t.live) ::unlink(t.path);
  // The handler was reset to the default on entry: the signal, held while
  // the handler runs, ends the process as soon as it returns.
  ::raise(sig);
}

// Holds the signals that remove the temporary files, so that a file and its
// entry change together.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~HeldSignals() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  // Whether one of them came in meanwhile.
  static bool pending() {
    sigset_t set;
    sigemptyset(&set);
    if (sigpending(&set) != 0) return false;
    for (int s : kSignals)
      if (sigismember(&set, s) == 1) return true;
    return false;
  }

 private:
  sigset_t old_;
};

mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file that writing `name` replaces: `name` itself, or what the chain of
// symbolic links that begins there leads to (which may not exist yet).
// False for a chain that does not end.
bool link_target(const std::string& name, std::string& target) {
  target = name;
  for (int hops = 0; hops <= kLinkHops; ++hops) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::string link(static_cast<std::size_t>(st.st_size) + 1, '\0');
    const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n < 0 || static_cast<std::size_t>(n) >= link.size()) return false;
    link.resize(static_cast<std::size_t>(n));
    if (link[0] != '/') link.insert(0, directory_of(target));
    target = std::move(link);
  }
  return false;
}

// A file written through its descriptor, which notes every failed write or
// close in `ok`.
class NotedOut : public OutStream {
 public:
  NotedOut(int fd, bool& ok) : OutStream(kBuffer), fd_(fd), ok_(ok) {}
  ~NotedOut() override { close_quietly(); }

 protected:
  bool sink(const unsigned char* data, std::size_t n) override {
    if (!write_all(fd_, data, n)) return ok_ = false;
    return true;
  }
  bool finish() override {
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) ok_ = false;
    return ok_;
  }
  bool take_file(int fd, std::size_t n) override {
    flush();
    if (failed()) return true;  // lost as any write after a failed one
    const int r = copy_in_system(fd, fd_, n);
    if (r < 0) {
      ok_ = false;
      fail();
    }
    return r != 0;
  }

 private:
  int fd_;
  bool& ok_;
};

}  // namespace

struct StagedFiles::Output {
  std::string name;              // as the run names it
  std::string target;            // the file it replaces
  bool direct = false;           // written under its own name
  bool usable = true;            // false: no temporary file can be made for it
  std::string pattern;           // "DIR/.BASE.XXXXXX"
  std::unique_ptr<char[]> temp;  // the pattern, completed when the file is made
  Temporary* entry = nullptr;
  bool ok = true;  // every write to the temporary file succeeded

  bool live() const { return entry != nullptr && entry->live; }
  void remove() {
    HeldSignals held;
    ::unlink(temp.get());
    entry->live = 0;
  }
};

StagedFiles::StagedFiles(FileSystem& disk, const std::vector<std::string>& outputs) : disk_(disk) {
  for (const std::string& name : outputs) {
    auto out = std::make_unique<Output>();
    out->name = name;
    struct stat st;
    out->direct = ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    out->usable = link_target(name, out->target);
    const std::size_t slash = out->target.rfind('/');
    const std::string dir = directory_of(out->target);
    const std::string base = out->target.substr(slash == std::string::npos ? 0 : slash + 1);
    out->pattern = dir;
    out->pattern += '.';
    out->pattern += base;
    out->pattern += ".XXXXXX";
    out->temp = std::make_unique<char[]>(out->pattern.size() + 1);
    std::memcpy(out->temp.get(), out->pattern.c_str(), out->pattern.size() + 1);
    for (Temporary& t : g_temporaries) {
      if (t.claimed) continue;
      t.path = out->temp.get();
      t.live = 0;
      t.claimed = 1;
      out->entry = &t;
      break;
    }
    if (!out->entry) out->usable = false;
    outputs_.push_back(std::move(out));
  }
}

StagedFiles::~StagedFiles() {
  for (auto& out : outputs_) {
    if (!out->entry) continue;
    if (out->live()) out->remove();
    out->entry->claimed = 0;
  }
}

StagedFiles::Output* StagedFiles::find(const std::string& name) const {
  for (const auto& out : outputs_)
    if (out->name == name) return out.get();
  return nullptr;
}

std::unique_ptr<InStream> StagedFiles::open_read(const std::string& name) {
  const Output* out = find(name);
  if (out && out->live()) return disk_.open_read(out->temp.get());
  return disk_.open_read(name);
}

std::unique_ptr<OutStream> StagedFiles::open_write(const std::string& name) {
  Output* out = find(name);
  if (!out || out->direct) return disk_.open_write(name);
  if (!out->usable) return nullptr;
  int fd;
  if (out->live()) {
    fd = ::open(out->temp.get(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  } else {
    HeldSignals held;
    std::memcpy(out->temp.get(), out->pattern.c_str(), out->pattern.size() + 1);
    fd = ::mkostemp(out->temp.get(), O_CLOEXEC);
    if (fd >= 0) out->entry->live = 1;
  }
  if (fd < 0) return nullptr;
  static const mode_t mode = new_file_mode();
  if (::fchmod(fd, mode) != 0) {
    ::close(fd);
    out->remove();
    return nullptr;
  }
  out->ok = true;
  return std::make_unique<NotedOut>(fd, out->ok);
}

std::unique_ptr<Scratch> StagedFiles::open_scratch(const std::string& name) {
  const Output* out = find(name);
  return disk_.open_scratch(out && !out->direct && out->usable ? out->target : name);
}

std::string StagedFiles::put_in_place(bool complete, bool keep_list) {
  HeldSignals held;
  if (HeldSignals::pending()) complete = keep_list = false;
  std::string failed;
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    Output& out = *outputs_[i];
    if (!out.live()) continue;
    const bool wanted = complete || (i == 0 && keep_list && out.ok);
    if (wanted && failed.empty()) {
      if (::rename(out.temp.get(), out.target.c_str()) == 0) {
        out.entry->live = 0;
        continue;
      }
      failed = out.name;
    }
    ::unlink(out.temp.get());
    out.entry->live = 0;
  }
  return failed;
}

std::vector<std::string> StagedFiles::temporaries() const {
  std::vector<std::string> names;
  for (const auto& out : outputs_)
    if (out->live()) names.push_back(out->temp.get());
  return names;
}

void remove_temporaries_on_signal() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = remove_and_end;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int s : kSignals) sigaddset(&action.sa_mask, s);
  for (int s : kSignals) {
    struct sigaction before;
    if (sigaction(s, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
}

}  // namespace orvik
