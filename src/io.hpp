// Byte streams, files and the console: the thin layer through which the
// assembler reaches the outside world. Disk and the process's console are
// here; files and a console in memory are in memio.hpp.
//
// Reading and writing a byte is an inline buffer operation; only refilling or
// draining a whole buffer goes through a virtual call.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace orvik {

// A buffered byte source. get() returns 0..255, or -1 once the end is reached
// (and on every call after that).
class InStream {
 public:
  virtual ~InStream() = default;
  int get() { return cur_ < end_ ? *cur_++ : underflow(); }

  // The bytes buffered and not yet read, for a reader that takes a run of
  // them at once: [buffered(), buffer_end()). consume(p) marks those before p
  // as read; get() refills the buffer when it is empty. After get() has
  // returned a byte, and after consume(p) with p past the first byte that
  // buffered() held, the byte just before buffered() is the one last read.
  const unsigned char* buffered() const { return cur_; }
  const unsigned char* buffer_end() const { return end_; }
  void consume(const unsigned char* p) { cur_ = p; }
  // The bytes read so far, buffered() counted as the next: where a stopped
  // run's reader stands in the file.
  virtual uint64_t offset() const = 0;

 protected:
  const unsigned char* cur_ = nullptr;
  const unsigned char* end_ = nullptr;
  // Makes [cur_, end_) the next run of bytes and returns the first of them
  // (consumed), or -1 at the end.
  virtual int underflow() = 0;
};

// A buffered byte sink. A failed write is remembered; close() reports whether
// every write, the final flush and the close itself succeeded.
class OutStream {
 public:
  explicit OutStream(std::size_t buffer_size);
  virtual ~OutStream() = default;
  OutStream(const OutStream&) = delete;
  OutStream& operator=(const OutStream&) = delete;

  void put(int c) {
    if (cur_ == end_) drain();
    *cur_++ = static_cast<unsigned char>(c);
  }
  void write(const char* s, std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) >= n) {
      copy(cur_, s, n);
      cur_ += n;
      return;
    }
    write_long(s, n);
  }
  // The first n bytes of the words w (n at most 8 K), each word from its
  // lowest byte on: as write() of them, but where the buffer has room for
  // all the words, one store from the register for each (the bytes past n
  // are overwritten by what comes next), which spares building them in
  // memory first.
  template <std::size_t K>
  void write_words(const uint64_t* w, std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) >= 8 * K) {
      for (std::size_t k = 0; k < K; ++k) {
        if constexpr (std::endian::native == std::endian::little) {
          std::memcpy(cur_ + 8 * k, &w[k], 8);
        } else {
          for (int i = 0; i < 8; ++i) cur_[8 * k + i] = static_cast<unsigned char>(w[k] >> (8 * i));
        }
      }
      cur_ += n;
      return;
    }
    for (std::size_t i = 0; i < n; ++i) put(static_cast<int>(w[i / 8] >> (8 * (i % 8)) & 0xff));
  }
  template <std::size_t K>
  void write_words(const uint64_t (&w)[K], std::size_t n) {
    write_words<K>(&w[0], n);
  }
  // The n lowest bytes of w (n at most 8), the lowest first.
  void write_low(uint64_t w, std::size_t n) { write_words<1>(&w, n); }
  // write(s, n) for an n of at most Max, where Max bytes may be read from s:
  // where the buffer has room for Max, one copy of Max bytes, which takes no
  // branch on n (the bytes past n are overwritten by what comes next).
  template <std::size_t Max>
  void write_short(const char* s, std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) >= Max) {
      std::memcpy(cur_, s, Max);
      cur_ += n;
      return;
    }
    write(s, n);
  }
  // memcpy, with the short runs that the assembler writes (list fields, the
  // padding, the echo of a line, a note's text) copied in place: a few copies of whole
  // words that may overlap, never a byte outside the n.
  static void copy(unsigned char* d, const char* s, std::size_t n) {
    if (n > 32) {
      std::memcpy(d, s, n);
    } else if (n >= 16) {
      std::memcpy(d, s, 16);
      std::memcpy(d + n - 16, s + n - 16, 16);
    } else if (n >= 8) {
      std::memcpy(d, s, 8);
      std::memcpy(d + n - 8, s + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(d, s, 4);
      std::memcpy(d + n - 4, s + n - 4, 4);
    } else if (n > 0) {
      d[0] = static_cast<unsigned char>(s[0]);
      d[n / 2] = static_cast<unsigned char>(s[n / 2]);
      d[n - 1] = static_cast<unsigned char>(s[n - 1]);
    }
  }
  // Whether n more bytes fit the buffer: writing them then reaches neither
  // the medium nor its limit.
  bool has_room(std::size_t n) const { return static_cast<std::size_t>(end_ - cur_) >= n; }
  // For a writer that builds a record in place: where the next byte goes,
  // when the buffer has room for n more (else null, and write() is the way);
  // commit(end) then takes the bytes up to end (at most n of them).
  unsigned char* reserve(std::size_t n) { return has_room(n) ? cur_ : nullptr; }
  void commit(unsigned char* end) { cur_ = end; }
  // Flushes and closes; true if nothing written to this stream was lost.
  bool close();
  // Whether a write has been lost already.
  bool failed() const { return !ok_; }
  // The bytes written so far, buffered ones included.
  uint64_t position() const { return handed_ + static_cast<uint64_t>(cur_ - buf_.get()); }
  // Counts as a lost write from now on: close() reports it.
  void fail() { ok_ = false; }
  // As write() of the first n bytes of the open file fd, where the medium
  // can take them from there itself; false (and nothing taken) where it
  // cannot.
  virtual bool take_file(int fd, std::size_t n) {
    (void)fd;
    (void)n;
    return false;
  }

 protected:
  // Hands the buffered bytes to the medium.
  void flush() { flush_buffer(); }
  // Hands n bytes to the medium; false on failure.
  virtual bool sink(const unsigned char* data, std::size_t n) = 0;
  // Releases the medium; false on failure.
  virtual bool finish() = 0;
  // For destructors of derived streams: closes if still open, ignoring errors.
  void close_quietly() noexcept;
  // How many more bytes the medium takes; the buffer never holds more. A
  // stream whose medium is full calls full() when a byte more is written.
  virtual std::size_t room() const { return static_cast<std::size_t>(-1); }
  // Called instead of storing a byte that would go past room(); may throw.
  virtual void full() {}
  // For a medium that keeps the buffer handed to sink(): the stream goes on
  // in `other` (of the stream's buffer size), and `other` holds the buffer
  // handed. Only within sink().
  void exchange_buffer(std::unique_ptr<unsigned char[]>& other) { buf_.swap(other); }

 private:
  // write() of a run that does not fit the buffer: as put() of each byte,
  // a piece of the buffer's room at a time.
  void write_long(const char* s, std::size_t n);
  void drain();
  void flush_buffer();
  std::unique_ptr<unsigned char[]> buf_;
  std::size_t size_;
  unsigned char* cur_;
  unsigned char* end_;
  uint64_t handed_ = 0;  // bytes handed to the medium (or lost there)
  bool ok_ = true;
  bool closed_ = false;
};

// A file without a name, of the run's own, that holds the bytes of an output
// written before the output itself is opened, until they are copied there.
// It never stops a run: a byte it cannot keep (its medium fails, or the
// output would grow past the limit its file layer sets) spoils it, and the
// run then writes the output in the usual way.
class Scratch : public OutStream {
 public:
  using OutStream::OutStream;
  bool spoilt() const { return spoilt_ || failed(); }
  // Hands every byte written so far to the medium; whether all were kept.
  bool settle() {
    flush();
    if (!written()) fail();
    return !spoilt();
  }
  // Writes every byte kept here to `to`, in order; false (and nothing
  // written) when the stream is spoilt, or when the bytes cannot be read
  // back (then part of them may have been written).
  bool copy_to(OutStream& to);
  // Up to n of the bytes kept, from byte `at` on (after settle()): how many
  // were read (fewer only at the end), or -1 when they cannot be read.
  virtual int64_t read_at(uint64_t at, unsigned char* to, std::size_t n) {
    (void)at;
    (void)to;
    (void)n;
    return -1;
  }
  // The n bytes from byte `at` on replaced by those at `from` (after
  // settle(), within the bytes kept); false when they cannot be.
  virtual bool write_at(uint64_t at, const unsigned char* from, std::size_t n) {
    (void)at;
    (void)from;
    (void)n;
    return false;
  }
  // The open file that keeps the bytes, or -1 where there is none.
  virtual int descriptor() const { return -1; }

 protected:
  // Once every byte handed to the medium has reached it: whether all did
  // (a medium that takes them later waits for them here).
  virtual bool written() { return true; }
  // The bytes kept, from the first, written to `to`; false if they cannot be
  // read.
  virtual bool read_back(OutStream& to) = 0;
  void full() override { spoilt_ = true; }

 private:
  bool spoilt_ = false;
};

// Files opened by name. A stream that cannot be opened comes back empty.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual std::unique_ptr<InStream> open_read(const std::string& name) = 0;
  // Creates the file, or truncates it if it exists.
  virtual std::unique_ptr<OutStream> open_write(const std::string& name) = 0;
  // A scratch file for the bytes of the output `name`, with that output's
  // limit, on the same medium where there is one; empty when none can be
  // made. The output itself is neither opened nor touched.
  virtual std::unique_ptr<Scratch> open_scratch(const std::string&) { return nullptr; }
  // Whether no file of that name exists at all (as opposed to one that
  // exists and cannot be read). One that cannot tell answers false.
  virtual bool missing(const std::string&) { return false; }
  // Makes the scratch file `s` (settled) the output `name` itself, which
  // `out` was opened for by open_write and has had nothing written to: the
  // output then holds the scratch file's bytes, and `out` becomes a stream
  // that appends to them. False, with `out` and `s` as they were, where the
  // medium cannot; the caller then copies the bytes.
  virtual bool adopt(const std::string& name, std::unique_ptr<OutStream>& out, Scratch& s) {
    (void)name;
    (void)out;
    (void)s;
    return false;
  }
};

// Standard input and output.
class Console {
 public:
  virtual ~Console() = default;
  virtual int read_char() = 0;  // 0..255, or -1 at the end of input
  virtual void write(const char* s, std::size_t n) = 0;
  virtual void flush() = 0;
};

// The files of the current directory (or of any path), through POSIX calls.
class DiskFileSystem : public FileSystem {
 public:
  std::unique_ptr<InStream> open_read(const std::string& name) override;
  std::unique_ptr<OutStream> open_write(const std::string& name) override;
  // An unnamed file in the output's directory (unnamed.hpp), gone with the
  // stream.
  std::unique_ptr<Scratch> open_scratch(const std::string& name) override;
  bool missing(const std::string& name) override;
  // Where the output is a regular file of the process's user that open_write
  // made or truncated, with no other name, the scratch file takes its place
  // (and its permissions).
  bool adopt(const std::string& name, std::unique_ptr<OutStream>& out, Scratch& s) override;
};

// The process's standard input and output.
class StdConsole : public Console {
 public:
  int read_char() override;
  void write(const char* s, std::size_t n) override;
  void flush() override;
};

// Thrown from a write that would take a file past the limit its file layer
// sets (only the in-memory one sets any, see memio.hpp); the run that made it
// stops with a message.
struct FileLimitExceeded {
  std::string name;
};

// Writes all n bytes to the open file fd; false on failure.
bool write_all(int fd, const unsigned char* data, std::size_t n);

// Copies the first n bytes of the open file `from` to the open file `to`, at
// its offset, within the system: 1 done, 0 not between these two files
// (nothing copied), -1 failed on the way.
int copy_in_system(int from, int to, std::size_t n);

// A file name must not hold a NUL byte: the system would see a shorter name.
inline bool usable_name(const std::string& name) { return name.find('\0') == std::string::npos; }

}  // namespace orvik
