// The stream layer: its buffers, and the disk and console implementations.
#include "io.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#if !defined(__EMSCRIPTEN__)
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#endif

#include "unnamed.hpp"

namespace orvik {

namespace {

constexpr std::size_t kDiskBuffer = 65536;  // 64 KiB
// Outputs of at least this size (a buffer) are truncated behind (DiskOut):
// the BIN file and the memory image wait as long as the list file.
constexpr off_t kCutBehind = off_t{1} << 16;

class DiskIn : public InStream {
 public:
  explicit DiskIn(int fd) : fd_(fd), buf_(new unsigned char[kDiskBuffer]) {}
  ~DiskIn() override { ::close(fd_); }
  uint64_t offset() const override {
    return before_ + static_cast<uint64_t>(cur_ - (cur_ ? buf_.get() : nullptr));
  }

 protected:
  int underflow() override {
    if (eof_) return -1;
    if (cur_) before_ += static_cast<uint64_t>(end_ - buf_.get());
    ssize_t n;
    do {
      n = ::read(fd_, buf_.get(), kDiskBuffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {  // a read error ends the file like its end
      eof_ = true;
      cur_ = end_ = buf_.get();
      return -1;
    }
    cur_ = buf_.get();
    end_ = cur_ + n;
    return *cur_++;
  }

 private:
  int fd_;
  std::unique_ptr<unsigned char[]> buf_;
  uint64_t before_ = 0;  // the bytes of the buffers before this one
  bool eof_ = false;
};

class DiskOut : public OutStream {
 public:
  explicit DiskOut(int fd) : OutStream(kDiskBuffer), fd_(fd) {}
  ~DiskOut() override { close_quietly(); }
  // Cuts the file's bytes off, as opening it with O_TRUNC would, by a
  // thread of its own where one can be had: the stream waits for it only
  // before its first write, or its close. (Truncating a file takes long
  // while the system still writes its pages out, as it does just after the
  // last run replaced the file.) False when it cannot be cut.
  bool truncate_behind();

 protected:
  bool sink(const unsigned char* data, std::size_t n) override {
    return truncated() && write_all(fd_, data, n);
  }
  // The bytes go from file to file within the system, without a copy here.
  bool take_file(int fd, std::size_t n) override {
    flush();
    if (!truncated()) fail();
    if (failed()) return true;  // lost as any write after a failed one
    const int r = copy_in_system(fd, fd_, n);
    if (r < 0) fail();
    return r != 0;
  }
  bool finish() override {
    const bool ok = truncated();
    int fd = fd_;
    fd_ = -1;
    return (fd < 0 || ::close(fd) == 0) && ok;
  }

 public:
  int fd() const { return fd_; }

 private:
  // Once the file is cut: whether it was.
  bool truncated();
  int fd_;
#if !defined(__EMSCRIPTEN__)
  std::thread cutting_;
  bool cut_ = true;
#endif
};

// The writes to a file handed to a thread of its own, one buffer behind the
// one being filled: the system takes each buffer while the run fills the
// next, which takes the run many times longer (writing a scratch file ahead
// costs the run that time no longer). The stream and the thread trade their
// buffers, so nothing is copied. Writes go in the order handed, at the
// file's offset. The thread takes no signal.
#if !defined(__EMSCRIPTEN__)
// A thread that runs f with every signal blocked (they go to the run's own
// thread), or none (not joinable) where the system gives none.
template <class F>
std::thread thread_without_signals(F f) {
  sigset_t all, before;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &before);
  std::thread t;
  try {
    t = std::thread(std::move(f));
  } catch (const std::system_error&) {
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return t;
}

class WriteBehind {
 public:
  // Null where no thread can be started.
  static std::unique_ptr<WriteBehind> start(int fd) {
    std::unique_ptr<WriteBehind> w(new WriteBehind(fd));
    w->thread_ = thread_without_signals([p = w.get()] { p->run(); });
    if (!w->thread_.joinable()) w.reset();
    return w;
  }
  ~WriteBehind() {
    {
      std::unique_lock<std::mutex> lock(m_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  // The first n bytes of `full` written after those handed before, once
  // the last buffer handed has been written: `full` then holds that buffer,
  // and this one is written (kDiskBuffer bytes each). False, and nothing
  // traded, when a write has failed.
  bool hand(std::unique_ptr<unsigned char[]>& full, std::size_t n) {
    std::unique_lock<std::mutex> lock(m_);
    done_.wait(lock, [this] { return n_ == 0; });
    if (!ok_) return false;
    buf_.swap(full);
    n_ = n;
    lock.unlock();
    wake_.notify_one();
    return true;
  }
  // Once every byte handed is written: whether all were.
  bool wait() {
    std::unique_lock<std::mutex> lock(m_);
    done_.wait(lock, [this] { return n_ == 0; });
    return ok_;
  }

 private:
  explicit WriteBehind(int fd) : fd_(fd), buf_(new unsigned char[kDiskBuffer]) {}
  void run() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      wake_.wait(lock, [this] { return n_ != 0 || stop_; });
      if (n_ == 0) return;  // stopped, with nothing left
      const std::size_t n = n_;
      lock.unlock();
      const bool ok = write_all(fd_, buf_.get(), n);
      lock.lock();
      ok_ = ok_ && ok;
      n_ = 0;
      done_.notify_all();
    }
  }
  const int fd_;
  std::unique_ptr<unsigned char[]> buf_;  // the thread's, while n_ is not 0
  std::mutex m_;
  std::condition_variable wake_, done_;
  std::size_t n_ = 0;  // the bytes in buf_ that are still to be written
  bool ok_ = true, stop_ = false;
  std::thread thread_;
};
#else
// Without threads (in the browser), every write is made where it is handed.
class WriteBehind {
 public:
  static std::unique_ptr<WriteBehind> start(int) { return nullptr; }
  bool hand(std::unique_ptr<unsigned char[]>&, std::size_t) { return false; }
  bool wait() { return true; }
};
#endif

#if !defined(__EMSCRIPTEN__)
bool DiskOut::truncate_behind() {
  cutting_ = thread_without_signals([this] { cut_ = ::ftruncate(fd_, 0) == 0; });
  return cutting_.joinable() || ::ftruncate(fd_, 0) == 0;
}

bool DiskOut::truncated() {
  if (cutting_.joinable()) cutting_.join();
  return cut_;
}
#else
bool DiskOut::truncate_behind() { return ::ftruncate(fd_, 0) == 0; }
bool DiskOut::truncated() { return true; }
#endif

// An unnamed file, open for reading and writing, that disappears with its
// descriptor. From its second full buffer on, the writes go behind
// (WriteBehind), where a thread can be had; every other use of the file
// waits for them first.
class DiskScratch : public Scratch {
 public:
  explicit DiskScratch(int fd) : Scratch(kDiskBuffer), fd_(fd) {}
  ~DiskScratch() override { close_quietly(); }

 protected:
  bool sink(const unsigned char* data, std::size_t n) override {
    if (spoilt()) return false;
    if (!tried_ && kept_ > 0 && n == kDiskBuffer) {
      tried_ = true;
      behind_ = WriteBehind::start(fd_);
    }
    if (behind_) {
      // The buffer handed is the stream's own: it goes to the thread.
      std::unique_ptr<unsigned char[]> full;
      exchange_buffer(full);
      const bool handed = behind_->hand(full, n);
      exchange_buffer(full);
      if (!handed) return false;
    } else if (!write_all(fd_, data, n)) {
      return false;
    }
    kept_ += n;
    return true;
  }
  bool written() override { return !behind_ || behind_->wait(); }
  bool finish() override {
    const bool ok = written();
    behind_.reset();
    int fd = fd_;
    fd_ = -1;
    return (fd < 0 || ::close(fd) == 0) && ok;
  }
  int64_t read_at(uint64_t at, unsigned char* to, std::size_t n) override {
    if (!written()) return -1;
    std::size_t got = 0;
    while (got < n && at + got < kept_) {
      const ssize_t k = ::pread(fd_, to + got, std::min<uint64_t>(n - got, kept_ - at - got),
                                static_cast<off_t>(at + got));
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return -1;
      got += static_cast<std::size_t>(k);
    }
    return static_cast<int64_t>(got);
  }
  bool write_at(uint64_t at, const unsigned char* from, std::size_t n) override {
    if (spoilt() || !written() || at > kept_ || n > kept_ - at) return false;
    while (n > 0) {
      const ssize_t k = ::pwrite(fd_, from, n, static_cast<off_t>(at));
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return false;
      from += k;
      at += static_cast<uint64_t>(k);
      n -= static_cast<std::size_t>(k);
    }
    return true;
  }
  int descriptor() const override { return !behind_ || behind_->wait() ? fd_ : -1; }
  bool read_back(OutStream& to) override {
    if (!written()) return false;
    if (to.take_file(fd_, kept_)) return true;
    if (::lseek(fd_, 0, SEEK_SET) != 0) return false;
    std::unique_ptr<char[]> buf(new char[kDiskBuffer]);
    for (;;) {
      ssize_t n = ::read(fd_, buf.get(), kDiskBuffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      to.write(buf.get(), static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::size_t kept_ = 0;  // bytes kept
  std::unique_ptr<WriteBehind> behind_;
  bool tried_ = false;  // whether behind_ was asked for
};

}  // namespace

// A write may take only part: of 65536 bytes with 4096 taken, the loop goes on with the other
// 61440. A result of 0 counts as failure, since repeating it might never end.
bool write_all(int fd, const unsigned char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

int copy_in_system(int from, int to, std::size_t n) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  // With an offset of its own the copy starts at byte 0 and leaves the offset of `from` alone,
  // while that of `to` moves on.
  loff_t at = 0;
  bool first = true;
  while (n > 0) {
    const ssize_t k = ::copy_file_range(from, &at, to, nullptr, n, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && first) return 0;
    // An error after some progress, or a source that ends before n bytes, can no longer be
    // answered with 0.
    if (k <= 0) return -1;
    first = false;
    n -= static_cast<std::size_t>(k);
  }
  return 1;
#else
  (void)from;
  (void)to;
  (void)n;
  return 0;
#endif
}

// The flush comes first, so that the last buffered bytes are kept too and a failure while keeping
// them is seen by spoilt().
bool Scratch::copy_to(OutStream& to) {
  flush();
  return !spoilt() && read_back(to);
}

// The buffer starts with no room, so the first byte goes through drain(), which asks the virtual
// room(); a constructor could not reach the derived version.
OutStream::OutStream(std::size_t buffer_size)
    : buf_(new unsigned char[buffer_size]),
      size_(buffer_size),
      cur_(buf_.get()),
      end_(buf_.get()) {}

void OutStream::flush_buffer() {
  unsigned char* const handed = buf_.get();
  std::size_t n = static_cast<std::size_t>(cur_ - handed);
  handed_ += n;
  if (ok_ && n > 0 && !sink(handed, n)) ok_ = false;
  // sink() may have given the stream another buffer.
  end_ = buf_.get() + (end_ - handed);
  cur_ = buf_.get();
}

void OutStream::write_long(const char* s, std::size_t n) {
  while (n > 0) {
    if (cur_ == end_) drain();
    // With 10 bytes free and n = 25, 10 are copied, then drain() makes room for the other 15.
    const std::size_t k = std::min(n, static_cast<std::size_t>(end_ - cur_));
    std::memcpy(cur_, s, k);
    cur_ += k;
    s += k;
    n -= k;
  }
}

// Makes room for at least one byte, or calls full().
void OutStream::drain() {
  flush_buffer();
  // A medium that takes fewer bytes than the buffer holds shortens it, so drain() runs again
  // exactly at the limit. The local variable hides the method, hence this->.
  const std::size_t room = std::min(size_, this->room());
  end_ = buf_.get() + room;
  if (room == 0) {
    full();
    end_ = buf_.get() + size_;  // a medium that does not throw takes the bytes as before
  }
}

bool OutStream::close() {
  if (closed_) return ok_;
  flush_buffer();
  closed_ = true;
  // Runs even after a failed flush, so the medium is released either way.
  if (!finish()) ok_ = false;
  return ok_;
}

void OutStream::close_quietly() noexcept {
  try {
    close();
  } catch (...) {
    closed_ = true;
  }
}

std::unique_ptr<InStream> DiskFileSystem::open_read(const std::string& name) {
  if (!usable_name(name)) return nullptr;
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<DiskIn>(fd);
}

bool DiskFileSystem::missing(const std::string& name) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link counts as existing. Errors other than
  // ENOENT, such as a denied directory, answer false.
  return usable_name(name) && ::lstat(name.c_str(), &st) != 0 && errno == ENOENT;
}

std::unique_ptr<OutStream> DiskFileSystem::open_write(const std::string& name) {
  if (!usable_name(name)) return nullptr;
  // A large regular file is cut off behind (DiskOut::truncate_behind); the
  // opening itself, and what it reports, are as with O_TRUNC.
  struct stat st;
  const bool large =
      ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= kCutBehind;
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (large ? 0 : O_TRUNC), 0666);
  if (fd < 0) return nullptr;
  auto out = std::make_unique<DiskOut>(fd);
  // What is no longer a regular file, O_TRUNC would have left as it is.
  if (large && (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode)) && !out->truncate_behind())
    return nullptr;
  return out;
}

std::unique_ptr<Scratch> DiskFileSystem::open_scratch(const std::string& name) {
  if (!usable_name(name)) return nullptr;
  const std::size_t slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  const int fd = open_unnamed(dir, true, 0600);
  if (fd < 0) return nullptr;
  return std::make_unique<DiskScratch>(fd);
}

bool DiskFileSystem::adopt(const std::string& name, std::unique_ptr<OutStream>& out, Scratch& s) {
  auto* disk = dynamic_cast<DiskOut*>(out.get());
  const int from = s.descriptor();
  if (disk == nullptr || from < 0 || disk->position() != 0 || disk->failed() || s.spoilt() ||
      !usable_name(name))
    return false;
  // The output as open_write left it, under that name (no link to it).
  struct stat st, named, kept;
  if (::fstat(disk->fd(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      st.st_uid != ::geteuid() || ::lstat(name.c_str(), &named) != 0 || named.st_ino != st.st_ino ||
      named.st_dev != st.st_dev || ::fstat(from, &kept) != 0 || kept.st_dev != st.st_dev)
    return false;
  if (::fchmod(from, st.st_mode & 07777) != 0) return false;
  const int fd = ::fcntl(from, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::lseek(fd, 0, SEEK_END) < 0) {
    ::close(fd);
    return false;
  }
  const std::size_t slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  sigset_t all, before;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &before);
  const int failure = place_unnamed(from, dir, name.substr(dir.size()), name);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (failure != 0) {
    ::close(fd);
    return false;
  }
  out = std::make_unique<DiskOut>(fd);  // the old file, now without a name, is closed
  return true;
}

int StdConsole::read_char() { return std::getchar(); }

void StdConsole::write(const char* s, std::size_t n) { std::fwrite(s, 1, n, stdout); }

void StdConsole::flush() { std::fflush(stdout); }

}  // namespace orvik
