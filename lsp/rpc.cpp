#include "rpc.hpp"

#include <algorithm>
#include <cstdint>

namespace orvik::lsp {

namespace {

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  return s;
}

}  // namespace

std::string frame(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

void Framer::feed(const char* data, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    switch (state_) {
      case State::Header: {
        const char c = data[i++];
        header_.push_back(c);
        // The section ends with an empty line (CR LF, or LF alone).
        const std::size_t h = header_.size();
        // For "Content-Length: 5\r\n\r\n" the third test matches at the last LF, with CR before it
        // and LF before that. The tests on h let an empty line at the very start end the section
        // too.
        if (c == '\n' && (h == 1 || header_[h - 2] == '\n' ||
                          (h >= 3 && header_[h - 2] == '\r' && header_[h - 3] == '\n') ||
                          (h == 2 && header_[0] == '\r'))) {
          header_done();
        } else if (h > kHeaderLimit) {
          items_.push_back({true, "a header section longer than " + std::to_string(kHeaderLimit) +
                                      " bytes: skipped up to the next empty line"});
          header_.clear();
          state_ = State::Resync;
          blank_ = 0;
        }
        break;
      }
      case State::Resync: {
        const char c = data[i++];
        if (c == '\n') {
          // Two line ends with nothing but CR between them make the empty line.
          if (++blank_ == 2) {
            state_ = State::Header;
            blank_ = 0;
          }
        } else if (c != '\r') {
          blank_ = 0;
        }
        break;
      }
      case State::Body: {
        // A chunk may hold less than the body or more; bytes past need_ are left for the next
        // round of the loop, as a header.
        const std::size_t take = std::min(need_, n - i);
        body_.append(data + i, take);
        i += take;
        need_ -= take;
        if (need_ == 0) {
          items_.push_back({false, std::move(body_)});
          body_.clear();
          state_ = State::Header;
        }
        break;
      }
      case State::Skip: {
        // The body of an oversized message is counted off without being stored.
        const std::size_t take = std::min(need_, n - i);
        i += take;
        need_ -= take;
        if (need_ == 0) state_ = State::Header;
        break;
      }
    }
  }
}

// The header section is complete: find its Content-Length. A line may carry
// bytes of a broken message before the header (a body without one, or the
// rest of one read too short), so the name is looked for anywhere in a line,
// its last place in the line counting.
//
// A section with two Content-Length lines is a protocol error, the same
// length twice or not: the message is dropped. Its body is skipped by the
// smaller length: were the larger one right, the rest of the body comes
// before the next header, and is read over as bytes of a broken message, so
// the message after it is never lost.
void Framer::header_done() {
  std::string header = std::move(header_);
  header_.clear();
  if (header.find_first_not_of("\r\n") == std::string::npos)
    return;  // blank lines between messages
  const std::string low = lower(header);
  const std::string key = "content-length:";
  int found = 0;
  bool bad = false, too_big = false;
  uint64_t length = 0;
  for (std::size_t line = 0; line < low.size();) {
    std::size_t eol = low.find('\n', line);
    if (eol == std::string::npos) eol = low.size();
    std::size_t at = std::string::npos;
    for (std::size_t p = low.find(key, line); p != std::string::npos && p < eol;
         p = low.find(key, p + 1))
      at = p;
    if (at != std::string::npos) {
      std::size_t p = at + key.size();
      while (p < eol && (header[p] == ' ' || header[p] == '\t')) ++p;
      std::size_t q = p;
      uint64_t n = 0;
      bool big = false;
      while (q < eol && header[q] >= '0' && header[q] <= '9') {
        n = n * 10 + static_cast<uint64_t>(header[q] - '0');
        if (n > (uint64_t{1} << 50)) big = true;
        ++q;
      }
      std::size_t r = q;
      while (r < eol && (header[r] == ' ' || header[r] == '\t' || header[r] == '\r')) ++r;
      if (q == p || r < eol) bad = true;
      // The smaller length, a length past any size counting as the largest.
      if (found == 0 || (too_big && !big) || (big == too_big && n < length)) {
        length = n;
        too_big = big;
      }
      ++found;
    }
    line = eol + 1;
  }
  if (found == 0) {
    items_.push_back({true, "a header section without Content-Length"});
    return;
  }
  if (bad) {
    items_.push_back({true, "a Content-Length that is no number of bytes"});
    return;
  }
  if (found > 1) {
    items_.push_back({true, std::to_string(found) +
                                " Content-Length headers in one header section: the message is "
                                "dropped"});
  } else if (too_big || length > kBodyLimit) {
    items_.push_back({true, "a message of " +
                                (too_big ? std::string("more than 2^50") : std::to_string(length)) +
                                " bytes; the limit is " + std::to_string(kBodyLimit) + " bytes"});
  } else {
    need_ = static_cast<std::size_t>(length);
    if (need_ == 0) {
      items_.push_back({false, std::string()});
      return;
    }
    state_ = State::Body;
    body_.reserve(need_);
    return;
  }
  // A length past any sensible size is not waited for: the stream is read on
  // as headers.
  if (!too_big && length > 0) {
    need_ = static_cast<std::size_t>(length);
    state_ = State::Skip;
  }
}

bool Framer::next(Item& out) {
  if (items_.empty()) return false;
  out = std::move(items_.front());
  items_.pop_front();
  return true;
}

}  // namespace orvik::lsp
