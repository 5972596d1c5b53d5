// The parts of each source line as the assembler's reader and statement
// scanner see them: labels, the statement name or the name of an assignment,
// and in the operand fields the names and numbers that the evaluator reads,
// each with the bytes of the document it was read from. A quote left open
// stays open on the following lines, as in the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text.hpp"

namespace orvik::lsp {

// A name or number of a line: document bytes [begin, end), the name folded
// to lower case as the reader folds it.
struct Token {
  std::size_t begin = 0, end = 0;
  std::string name;
};

struct Label {
  Token token;
  bool global = false;  // name::
};

struct Number {
  std::size_t begin = 0, end = 0;
  int32_t value = 0;
  char form = 0;  // '$', '%', '\'' (a character constant) or 'd'
};

enum class Head {
  None,       // no statement (or a line the scanner stops on)
  Statement,  // an instruction or directive name
  Assign,     // name = ... or name == ...
};

struct LineParts {
  std::vector<Label> labels;
  Head head = Head::None;
  Token name;                // the statement name, or the assigned name
  bool global = false;       // name == ...
  std::size_t operands = 0;  // where the operand fields begin (after the head)
  std::vector<Token> names;  // names of the operand fields, in the order read
  std::vector<Number> numbers;
  // Quoted text of the line: [begin, end) of each, quotes included; one left
  // open runs to the line end.
  std::vector<std::pair<std::size_t, std::size_t>> strings;
  std::size_t comment = std::string::npos;  // where a comment begins
  bool bad = false;                         // the head is no statement the scanner reads
  bool open = false;  // quoted or parenthesised text runs into or out of the line
};

// The parts of every line of `text`, one per line of `index`.
std::vector<LineParts> lex(std::string_view text, const LineIndex& index);

// May begin or continue a name (a byte folded to lower case).
bool name_start(unsigned char c);
bool name_char(unsigned char c);

}  // namespace orvik::lsp
