/*
 * Converts between byte offsets and client positions by way of a table of line bounds. The
 * constructor fills the table in one pass; the conversions find the line there and walk its bytes
 * through step, unless the encoding is UTF-8, where plain subtraction or addition does. The index
 * keeps no copy of the text, so callers must pass the very text it was built from.
 */
#include "text.hpp"

#include <algorithm>

namespace orvik::lsp {

LineIndex::LineIndex(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\n' && c != '\r') continue;
    begin_.push_back(start);
    end_.push_back(i);
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // The last line has no line end, so it is added here: an empty text has one empty line, and
  // "a\r\n" has two, starting at 0 and 3.
  begin_.push_back(start);
  end_.push_back(text.size());
}

std::size_t LineIndex::line_of(std::size_t offset) const {
  auto it = std::upper_bound(begin_.begin(), begin_.end(), offset);
  return static_cast<std::size_t>(it - begin_.begin()) - 1;
}

std::size_t utf8_length(unsigned char lead) {
  if (lead < 0xc0) return 1;
  if (lead < 0xe0) return 2;
  if (lead < 0xf0) return 3;
  if (lead < 0xf8) return 4;
  return 1;
}

namespace {

// The UTF-16 units of the sequence at text[i] that ends before `end`, and its
// length in bytes (a sequence cut short counts its bytes one by one).
std::size_t step(std::string_view text, std::size_t i, std::size_t end, int& units) {
  const std::size_t n = utf8_length(static_cast<unsigned char>(text[i]));
  // Malformed bytes count one unit each, so the walks always move forward.
  if (n == 1 || i + n > end) {
    units = 1;
    return 1;
  }
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) {
      units = 1;
      return 1;
    }
  units = n == 4 ? 2 : 1;
  return n;
}

}  // namespace

std::size_t LineIndex::offset(std::string_view text, Position p, Encoding enc) const {
  if (p.line < 0) return 0;
  if (static_cast<std::size_t>(p.line) >= lines()) return text.size();
  const std::size_t b = begin(static_cast<std::size_t>(p.line));
  const std::size_t e = end(static_cast<std::size_t>(p.line));
  if (p.character <= 0) return b;
  const std::size_t want = static_cast<std::size_t>(p.character);
  if (enc == Encoding::Utf8) return std::min(b + want, e);
  std::size_t i = b, units = 0;
  while (i < e && units < want) {
    int u;
    i += step(text, i, e, u);
    units += static_cast<std::size_t>(u);
  }
  // A position inside a surrogate pair lands behind it: character 1 before a four-byte sequence
  // gives b + 4.
  return i;
}

int LineIndex::column(std::string_view text, std::size_t line, std::size_t offset,
                      Encoding enc) const {
  const std::size_t b = begin(line);
  const std::size_t e = std::min(std::max(offset, b), end(line));
  if (enc == Encoding::Utf8) return static_cast<int>(e - b);
  std::size_t i = b;
  int units = 0;
  while (i < e) {
    int u;
    // The limit is the line's end, not e, so an offset inside a sequence counts the whole
    // sequence.
    i += step(text, i, end(line), u);
    units += u;
  }
  return units;
}

Position LineIndex::position(std::string_view text, std::size_t offset, Encoding enc) const {
  const std::size_t line = line_of(offset);
  return {static_cast<int>(line), column(text, line, offset, enc)};
}

}  // namespace orvik::lsp
