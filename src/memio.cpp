// Files and a console in memory.
#include "memio.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace orvik {

namespace {

// Keeps files as strings in memory behind the stream interfaces. A reader works on its own copy of
// a file's content, a writer finds its string by name in `files` at each sink, and a scratch file
// owns its bytes outside `files`. Writers hold a reference to the file system, which must
// therefore outlive them. Some failure switches act at opening, others only when bytes reach a
// sink or a file is finished, so a failure can show later than the write that led to it.
constexpr std::size_t kMemBuffer = 4096;

class MemIn : public InStream {
 public:
  // The whole content in one buffer, or `piece` bytes at a time.
  MemIn(std::string data, std::size_t piece) : data_(std::move(data)), piece_(piece) {
    // With a piece size the window starts empty, so the very first read already goes through
    // underflow; without one it spans the whole content.
    cur_ = end_ = reinterpret_cast<const unsigned char*>(data_.data());
    if (piece_ == 0) end_ += data_.size();
  }
  uint64_t offset() const override {
    return static_cast<uint64_t>(cur_ - reinterpret_cast<const unsigned char*>(data_.data()));
  }

 protected:
  int underflow() override {
    const unsigned char* const stop =
        reinterpret_cast<const unsigned char*>(data_.data()) + data_.size();
    if (piece_ == 0 || end_ == stop) return -1;
    cur_ = end_;
    // The last piece may be shorter: 10 bytes with a piece of 4 arrive as 4, 4 and 2.
    end_ = static_cast<std::size_t>(stop - cur_) > piece_ ? cur_ + piece_ : stop;
    return *cur_++;
  }

 private:
  std::string data_;
  std::size_t piece_;
};

class MemOut : public OutStream {
 public:
  MemOut(MemFileSystem& fs, std::string name)
      : OutStream(kMemBuffer), fs_(fs), name_(std::move(name)) {
    fs_.files[name_].clear();
  }
  ~MemOut() override { close_quietly(); }

 protected:
  bool sink(const unsigned char* data, std::size_t n) override {
    std::string& f = fs_.files[name_];
    auto fail = fs_.fail_at.find(name_);
    std::size_t room = n;
    // The part before the failing offset is still stored: with fail_at 10, 8 bytes held and 5
    // arriving, room becomes 2, two bytes are appended and the result is false.
    if (fail != fs_.fail_at.end() && f.size() + n > fail->second)
      room = fail->second > f.size() ? fail->second - f.size() : 0;
    if (fs_.cap != 0 && f.size() + room > fs_.cap) throw FileCapExceeded{};
    f.append(reinterpret_cast<const char*>(data), room);
    return room == n;
  }
  bool finish() override { return fs_.fail_close.count(name_) == 0; }
  std::size_t room() const override {
    if (fs_.limit == 0) return static_cast<std::size_t>(-1);
    auto it = fs_.files.find(name_);
    const std::size_t have = it == fs_.files.end() ? 0 : it->second.size();
    return have < fs_.limit ? fs_.limit - have : 0;
  }
  void full() override {
    fs_.over_limit.insert(name_);
    throw FileLimitExceeded{name_};
  }

 private:
  MemFileSystem& fs_;
  std::string name_;
};

// Holds up to `most` bytes (0: any number).
class MemScratch : public Scratch {
 public:
  explicit MemScratch(std::size_t most) : Scratch(kMemBuffer), most_(most) {}
  ~MemScratch() override { close_quietly(); }

 protected:
  bool sink(const unsigned char* data, std::size_t n) override {
    if (spoilt()) return false;
    data_.append(reinterpret_cast<const char*>(data), n);
    return true;
  }
  bool finish() override { return true; }
  std::size_t room() const override {
    return most_ == 0 ? static_cast<std::size_t>(-1) : most_ - data_.size();
  }
  bool read_back(OutStream& to) override {
    to.write(data_.data(), data_.size());
    return true;
  }
  int64_t read_at(uint64_t at, unsigned char* to, std::size_t n) override {
    if (at >= data_.size()) return 0;
    n = static_cast<std::size_t>(std::min<uint64_t>(n, data_.size() - at));
    std::memcpy(to, data_.data() + at, n);
    return static_cast<int64_t>(n);
  }
  bool write_at(uint64_t at, const unsigned char* from, std::size_t n) override {
    // Overwrites stored bytes and never extends them; `at` is tested first so that the subtraction
    // cannot wrap.
    if (spoilt() || at > data_.size() || n > data_.size() - at) return false;
    std::memcpy(data_.data() + at, from, n);
    return true;
  }

 private:
  std::size_t most_;
  std::string data_;
};

}  // namespace

std::unique_ptr<Scratch> MemFileSystem::open_scratch(const std::string&) {
  std::size_t most = cap;
  // The smaller of the two bounds that are set: cap 0 with limit 100 gives 100, cap 50 with limit
  // 100 gives 50.
  if (limit != 0 && (most == 0 || limit < most)) most = limit;
  return std::make_unique<MemScratch>(most);
}

std::unique_ptr<InStream> MemFileSystem::open_read(const std::string& name) {
  if (!usable_name(name) || locked.count(name)) return nullptr;
  // Counted before the file is looked up, so an attempt on an absent name counts too, while one on
  // a locked name does not.
  const int opening = reads[name]++;
  if (auto f = fail_reads.find(name); f != fail_reads.end() && opening >= f->second) return nullptr;
  auto it = files.find(name);
  if (it == files.end()) return nullptr;
  return std::make_unique<MemIn>(it->second, read_piece);
}

std::unique_ptr<OutStream> MemFileSystem::open_write(const std::string& name) {
  if (!usable_name(name) || locked.count(name)) return nullptr;
  return std::make_unique<MemOut>(*this, name);
}

}  // namespace orvik
