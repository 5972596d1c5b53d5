// The stream layer: its buffers, and the disk and console implementations.
#include "io.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace orvik {

namespace {

constexpr std::size_t kDiskBuffer = 65536;  // 64 KiB

class DiskIn : public InStream {
 public:
  explicit DiskIn(int fd) : fd_(fd), buf_(new unsigned char[kDiskBuffer]) {}
  ~DiskIn() override { ::close(fd_); }

 protected:
  int underflow() override {
    if (eof_) return -1;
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
  bool eof_ = false;
};

class DiskOut : public OutStream {
 public:
  explicit DiskOut(int fd) : OutStream(kDiskBuffer), fd_(fd) {}
  ~DiskOut() override { close_quietly(); }

 protected:
  bool sink(const unsigned char* data, std::size_t n) override {
    while (n > 0) {
      ssize_t w = ::write(fd_, data, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      data += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }
  bool finish() override {
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

}  // namespace

OutStream::OutStream(std::size_t buffer_size)
    : buf_(new unsigned char[buffer_size]),
      size_(buffer_size),
      cur_(buf_.get()),
      end_(buf_.get()) {}

void OutStream::flush_buffer() {
  std::size_t n = static_cast<std::size_t>(cur_ - buf_.get());
  cur_ = buf_.get();
  if (ok_ && n > 0 && !sink(buf_.get(), n)) ok_ = false;
}

// Makes room for at least one byte, or calls full().
void OutStream::drain() {
  flush_buffer();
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
  return usable_name(name) && ::lstat(name.c_str(), &st) != 0 && errno == ENOENT;
}

std::unique_ptr<OutStream> DiskFileSystem::open_write(const std::string& name) {
  if (!usable_name(name)) return nullptr;
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  return std::make_unique<DiskOut>(fd);
}

int StdConsole::read_char() { return std::getchar(); }

void StdConsole::write(const char* s, std::size_t n) { std::fwrite(s, 1, n, stdout); }

void StdConsole::flush() { std::fflush(stdout); }

}  // namespace orvik
