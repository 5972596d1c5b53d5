// Outputs made unnamed or under temporary names, and the removal of the
// named ones on a signal.
#include "staged.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "unnamed.hpp"

namespace orvik {

namespace {

constexpr std::size_t kBuffer = 65536;
constexpr int kLinkHops = 40;  // as the system follows them

// The signals whose default action ends the process (SIGKILL aside, which
// cannot be caught), the real-time ones among them.
struct EndingSignals {
  int list[96];
  int count = 0;
  sigset_t set;
  EndingSignals() {
    sigemptyset(&set);
    const int fixed[] = {
        SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
        SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
        SIGXCPU,   SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
        SIGSTKFLT,
#endif
#ifdef SIGIO
        SIGIO,
#endif
#ifdef SIGPWR
        SIGPWR,
#endif
    };
    for (int s : fixed) add(s);
#ifdef SIGRTMIN
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) add(s);
#endif
  }
  void add(int s) {
    if (count == static_cast<int>(sizeof list / sizeof list[0]) || sigismember(&set, s) == 1)
      return;
    list[count++] = s;
    sigaddset(&set, s);
  }
};

const EndingSignals& ending() {
  static const EndingSignals signals;
  return signals;
}

// The named temporary files a signal handler removes: a fixed table that the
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
  const int saved = errno;
  for (Temporary& t : g_temporaries)
    if (t.live) ::unlink(t.path);
  errno = saved;
  // The handler was reset to the default on entry: the signal, held while
  // the handler runs, ends the process as soon as it returns.
  ::raise(sig);
}

// Holds the signals that remove the temporary files, so that a file and its
// entry change together, and so that nothing ends the process between a
// file's naming and its rename.
class HeldSignals {
 public:
  HeldSignals() { sigprocmask(SIG_BLOCK, &ending().set, &old_); }
  ~HeldSignals() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  // Whether one of them came in meanwhile.
  static bool pending() {
    sigset_t set;
    sigemptyset(&set);
    if (sigpending(&set) != 0) return false;
    const EndingSignals& e = ending();
    for (int i = 0; i < e.count; ++i)
      if (sigismember(&set, e.list[i]) == 1) return true;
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

// Bytes held in memory, read as a file.
class HeldIn : public InStream {
 public:
  explicit HeldIn(std::string bytes) : bytes_(std::move(bytes)) {
    cur_ = reinterpret_cast<const unsigned char*>(bytes_.data());
    end_ = cur_ + bytes_.size();
  }
  uint64_t offset() const override {
    return static_cast<uint64_t>(cur_ - reinterpret_cast<const unsigned char*>(bytes_.data()));
  }

 protected:
  int underflow() override { return -1; }

 private:
  std::string bytes_;
};

}  // namespace

struct StagedFiles::Output {
  std::string name;              // as the run names it
  std::string target;            // the file it replaces
  std::string dir;               // the target's directory, "" or ending in '/'
  std::string base;              // the target's last component
  bool direct = false;           // written under its own name
  bool usable = true;            // false: its name leads nowhere (a loop of links)
  int fd = -1;                   // the file being made, until it is put in place or dropped
  bool unnamed = false;          // fd is an unnamed file; else the named temporary
  std::string pattern;           // "DIR/.BASE.XXXXXX"
  std::unique_ptr<char[]> temp;  // the pattern, completed when the file is made
  Temporary* entry = nullptr;
  bool ok = true;        // every write to the file succeeded
  int error = 0;         // the errno of the first write lost
  std::size_t hold = 0;  // bytes of it kept in `held`
  std::string held;

  bool live() const { return entry != nullptr && entry->live; }
  bool made() const { return fd >= 0; }

  // Gives up the file being made.
  void drop() {
    if (fd < 0) return;
    if (!unnamed) {
      HeldSignals held_signals;
      ::unlink(temp.get());
      entry->live = 0;
    }
    ::close(fd);
    fd = -1;
  }

  // Puts the file in place of the target: 0, or the errno of the failure.
  int place() {
    int failure = 0;
    if (unnamed) {
      // Signals are held meanwhile.
      failure = place_unnamed(fd, dir, base, target);
    } else {
      if (::rename(temp.get(), target.c_str()) != 0) return errno;
      entry->live = 0;
    }
    if (failure != 0) return failure;
    ::close(fd);
    fd = -1;
    return 0;
  }
};

// A file written through its descriptor, which notes every lost write and
// keeps the bytes its output holds.
class NotedOut : public OutStream {
 public:
  NotedOut(int fd, StagedFiles& files, StagedFiles::Output& out)
      : OutStream(kBuffer), fd_(fd), files_(files), out_(out) {}
  ~NotedOut() override { close_quietly(); }

 protected:
  bool sink(const unsigned char* data, std::size_t n) override {
    keep(data, n);
    if (write_all(fd_, data, n)) return true;
    lose(errno);
    return false;
  }
  bool finish() override {
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) lose(errno);
    if (!out_.ok) {
      if (!files_.lost_write_) files_.lost_write_ = FileError{"write", out_.name, out_.error};
      files_.note("write", out_.name, out_.error);
    }
    return out_.ok;
  }

 public:
  // The first n bytes of the file this stream appends to, which were
  // written before it: kept as if written through it; false if they cannot
  // be read.
  bool keep_written(std::size_t n) { return keep_from(fd_, n); }

 protected:
  bool take_file(int fd, std::size_t n) override {
    flush();
    if (failed()) return true;  // lost as any write after a failed one
    const int r = copy_in_system(fd, fd_, n);
    if (r < 0) {
      lose(errno);
      fail();
    }
    if (r > 0 && !keep_from(fd, n)) {
      lose(errno);
      fail();
    }
    return r != 0;
  }

 private:
  void lose(int error) {
    if (out_.ok) out_.error = error != 0 ? error : EIO;
    out_.ok = false;
  }
  void keep(const unsigned char* data, std::size_t n) {
    const std::size_t room = out_.hold - std::min(out_.hold, out_.held.size());
    out_.held.append(reinterpret_cast<const char*>(data), std::min(room, n));
  }
  // keep() of the first n bytes of the file fd; false if they cannot be read.
  bool keep_from(int fd, std::size_t n) {
    std::size_t want = std::min(n, out_.hold - std::min(out_.hold, out_.held.size()));
    off_t at = 0;
    char buf[4096];
    while (want > 0) {
      const ssize_t k = ::pread(fd, buf, std::min(want, sizeof buf), at);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return false;
      out_.held.append(buf, static_cast<std::size_t>(k));
      want -= static_cast<std::size_t>(k);
      at += k;
    }
    return true;
  }

  int fd_;
  StagedFiles& files_;
  StagedFiles::Output& out_;
};

StagedFiles::StagedFiles(FileSystem& disk, const std::vector<std::string>& outputs, Unnamed unnamed)
    : disk_(disk), unnamed_(unnamed) {
  for (const std::string& name : outputs) {
    auto out = std::make_unique<Output>();
    out->name = name;
    struct stat st;
    out->direct = ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    out->usable = link_target(name, out->target);
    out->dir = directory_of(out->target);
    out->base = out->target.substr(out->dir.size());
    out->pattern = out->dir + "." + out->base + ".XXXXXX";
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
    outputs_.push_back(std::move(out));
  }
}

StagedFiles::~StagedFiles() {
  for (auto& out : outputs_) {
    out->drop();
    if (out->entry) out->entry->claimed = 0;
  }
}

StagedFiles::Output* StagedFiles::find(const std::string& name) const {
  for (const auto& out : outputs_)
    if (out->name == name) return out.get();
  return nullptr;
}

void StagedFiles::note(const char* verb, const std::string& name, int error) {
  failures_.emplace(name, FileError{verb, name, error});
}

void StagedFiles::hold(const std::string& name, std::size_t bytes) {
  if (Output* out = find(name)) out->hold = bytes;
}

std::unique_ptr<InStream> StagedFiles::open_read(const std::string& name) {
  if (const Output* out = find(name)) {
    if (out->hold != 0) return std::make_unique<HeldIn>(out->held);
    return nullptr;
  }
  std::unique_ptr<InStream> in = disk_.open_read(name);
  if (!in) note("read", name, errno);
  return in;
}

std::unique_ptr<OutStream> StagedFiles::open_write(const std::string& name) {
  Output* out = find(name);
  if (!out) return disk_.open_write(name);
  out->drop();
  out->ok = true;
  out->error = 0;
  out->held.clear();
  int fd = -1;
  if (out->direct) {
    do {
      fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      note("create", name, errno);
      return nullptr;
    }
    return std::make_unique<NotedOut>(fd, *this, *out);
  }
  if (!out->usable || !usable_name(name)) {
    note("create", name, out->usable ? EINVAL : ELOOP);
    return nullptr;
  }
  if (unnamed_ == Unnamed::WherePossible) {
    fd = open_unnamed(out->dir, false, 0666);
    if (fd < 0 && !unnamed_refused(errno)) {
      note("create", name, errno);
      return nullptr;
    }
    out->unnamed = fd >= 0;
  }
  if (fd < 0) {
    if (!out->entry) {
      note("create", name, EMFILE);
      return nullptr;
    }
    HeldSignals held;
    std::memcpy(out->temp.get(), out->pattern.c_str(), out->pattern.size() + 1);
    fd = ::mkostemp(out->temp.get(), O_CLOEXEC);
    if (fd < 0) {
      note("create", name, errno);
      return nullptr;
    }
    out->entry->live = 1;
    out->unnamed = false;
    static const mode_t mode = new_file_mode();
    if (::fchmod(fd, mode) != 0) {
      note("create", name, errno);
      out->fd = fd;
      out->drop();
      return nullptr;
    }
  }
  out->fd = fd;
  const int writer = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (writer < 0) {
    note("create", name, errno);
    out->drop();
    return nullptr;
  }
  return std::make_unique<NotedOut>(writer, *this, *out);
}

std::unique_ptr<Scratch> StagedFiles::open_scratch(const std::string& name) {
  const Output* out = find(name);
  return disk_.open_scratch(out && !out->direct && out->usable ? out->target : name);
}

bool StagedFiles::adopt(const std::string& name, std::unique_ptr<OutStream>& stream, Scratch& s) {
  Output* out = find(name);
  const int from = s.descriptor();
  if (out == nullptr || out->direct || !out->unnamed || out->fd < 0 || from < 0 ||
      stream->position() != 0 || stream->failed() || s.spoilt())
    return false;
  struct stat made, kept;
  if (::fstat(out->fd, &made) != 0 || ::fstat(from, &kept) != 0 || made.st_dev != kept.st_dev)
    return false;
  static const mode_t mode = new_file_mode();
  if (::fchmod(from, mode) != 0) return false;
  const int fd = ::fcntl(from, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return false;
  const int writer = ::fcntl(from, F_DUPFD_CLOEXEC, 0);
  if (writer < 0 || ::lseek(writer, 0, SEEK_END) < 0) {
    if (writer >= 0) ::close(writer);
    ::close(fd);
    return false;
  }
  stream.reset();  // the unnamed file made for the output goes
  ::close(out->fd);
  out->fd = fd;
  auto noted = std::make_unique<NotedOut>(writer, *this, *out);
  if (out->hold != 0 && !noted->keep_written(static_cast<std::size_t>(s.position()))) {
    out->ok = false;
    out->error = errno != 0 ? errno : EIO;
    noted->fail();
  }
  stream = std::move(noted);
  return true;
}

std::string StagedFiles::put_in_place(bool complete, bool keep_list) {
  HeldSignals held;
  if (HeldSignals::pending()) complete = keep_list = false;
  std::string failed;
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    Output& out = *outputs_[i];
    if (!out.made()) continue;
    const bool wanted = complete || (i == 0 && keep_list && out.ok);
    if (wanted && failed.empty()) {
      if (out.place() == 0) continue;
      failed = out.name;
    }
    out.drop();
  }
  return failed;
}

bool StagedFiles::making(const std::string& name) const {
  const Output* out = find(name);
  return out && out->made();
}

std::optional<FileError> StagedFiles::failure(const std::string& name) const {
  const auto it = failures_.find(name);
  if (it == failures_.end()) return std::nullopt;
  return it->second;
}

std::optional<FileError> StagedFiles::lost_write() const { return lost_write_; }

std::vector<std::string> StagedFiles::temporaries() const {
  std::vector<std::string> names;
  for (const auto& out : outputs_)
    if (out->live()) names.push_back(out->temp.get());
  return names;
}

std::vector<int> ending_signals() {
  const EndingSignals& e = ending();
  return std::vector<int>(e.list, e.list + e.count);
}

void remove_temporaries_on_signal() {
  const EndingSignals& e = ending();
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = remove_and_end;
  action.sa_flags = SA_RESETHAND;
  action.sa_mask = e.set;
  for (int i = 0; i < e.count; ++i) {
    struct sigaction before;
    if (sigaction(e.list[i], nullptr, &before) != 0) continue;
    // Ignored at the start, or handled already (by a sanitizer, say).
    if ((before.sa_flags & SA_SIGINFO) != 0 || before.sa_handler != SIG_DFL) continue;
    sigaction(e.list[i], &action, nullptr);
  }
}

}  // namespace orvik
