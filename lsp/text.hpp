// The text of an open document: its lines and the conversion between byte
// offsets and the positions a client counts in (UTF-16 code units, or bytes
// when both sides agreed on UTF-8).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvik::lsp {

enum class Encoding { Utf16, Utf8 };

struct Position {
  int line = 0;
  int character = 0;
};

// Where each line begins and where its text ends. A line ends at LF, CR LF
// or a CR alone: the client's count of lines, and the assembler's.
class LineIndex {
 public:
  LineIndex() = default;
  explicit LineIndex(std::string_view text);

  std::size_t lines() const { return begin_.size(); }
  std::size_t begin(std::size_t line) const { return begin_[line]; }
  // The end of the line's text, before its line end.
  std::size_t end(std::size_t line) const { return end_[line]; }
  // The line holding byte `offset`.
  std::size_t line_of(std::size_t offset) const;

  // The byte offset of a client position; a line past the end means the end
  // of the text, a character past the line's end the end of its text.
  std::size_t offset(std::string_view text, Position p, Encoding enc) const;
  // The client's column of byte `offset` of line `line`.
  int column(std::string_view text, std::size_t line, std::size_t offset, Encoding enc) const;
  Position position(std::string_view text, std::size_t offset, Encoding enc) const;

 private:
  std::vector<std::size_t> begin_, end_;
};

// The bytes of the UTF-8 sequence that byte `lead` begins (1 for a byte that
// begins none).
std::size_t utf8_length(unsigned char lead);

}  // namespace orvik::lsp
