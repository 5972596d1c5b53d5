// Lines and their parts, by the reader's and the scanner's rules.
#include "layout.hpp"

#include <algorithm>

#include "charclass.hpp"

namespace orvik {

namespace {

int fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; }
// What get_char delivers as a blank: the blank, TAB, and the CR before LF,
// which is a line's last byte.
bool blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool hex_digit(unsigned char c) {
  return (c >= '0' && c <= '9') || (fold(c) >= 'a' && fold(c) <= 'f');
}

// The operand fields of the rest of a line from `from` on, and its comment:
// commas end fields, and a semicolon the statement, outside strings and
// parentheses only. `mode` carries the reader's state.
void lay_out_fields(std::string_view line, int from, int& mode, LineLayout& out) {
  const int n = static_cast<int>(line.size());
  int start = from;
  int comment = -1;
  const auto field = [&](int b, int e, int field_mode) {
    while (b < e && blank(static_cast<unsigned char>(line[b]))) ++b;
    while (e > b && blank(static_cast<unsigned char>(line[e - 1]))) --e;
    if (b >= e) return;
    FieldLayout f;
    f.begin = b;
    f.end = e;
    out.parts.push_back({PartKind::Operand, b, e});
    // The bytes handed on, the literals and the names, by the field's modes.
    int m = field_mode;
    bool after_value = false;  // a value stands before: % is the remainder
    int literal = -1;          // where a string or character constant began
    for (int i = b; i < e;) {
      const unsigned char c = static_cast<unsigned char>(line[i]);
      if (m == '\'' || m == '"') {
        f.at.push_back(i);
        ++i;
        if (c == m) {
          m = 0;
          if (literal >= 0) out.parts.push_back({PartKind::String, literal, i});
          literal = -1;
          after_value = true;
        }
        continue;
      }
      if (blank(c)) {
        ++i;
        continue;
      }
      if (c == '\'' || c == '"') {
        // A string, or within parentheses a character constant that the
        // evaluator reads as one.
        literal = i;
        if (m == ')') {
          int j = i + 1;
          while (j < e && static_cast<unsigned char>(line[j]) != c && line[j] != ')') ++j;
          if (j < e && static_cast<unsigned char>(line[j]) == c) ++j;
          for (int k = i; k < j; ++k) f.at.push_back(k);
          out.parts.push_back({PartKind::String, i, j});
          literal = -1;
          after_value = true;
          i = j;
          continue;
        }
        m = c;
        f.at.push_back(i++);
        continue;
      }
      if (m == 0 && c == '(') m = ')';
      if (m == ')' && c == ')') m = 0;
      const int fc = fold(c);
      if (buchst(fc)) {
        int j = i + 1;
        while (j < e && buchzahl(fold(static_cast<unsigned char>(line[j])))) ++j;
        out.names.push_back({i, j});
        for (int k = i; k < j; ++k) f.at.push_back(k);
        i = j;
        after_value = true;
        continue;
      }
      int j = i;
      if (c >= '0' && c <= '9') {
        while (j < e && line[j] >= '0' && line[j] <= '9') ++j;
      } else if (c == '$' && !after_value) {
        j = i + 1;
        while (j < e && hex_digit(static_cast<unsigned char>(line[j]))) ++j;
      } else if (c == '%' && !after_value) {
        j = i + 1;
        while (j < e && (line[j] == '0' || line[j] == '1')) ++j;
      }
      if (j > i + (c >= '0' && c <= '9' ? 0 : 1)) {
        out.parts.push_back({PartKind::Number, i, j});
        for (int k = i; k < j; ++k) f.at.push_back(k);
        i = j;
        after_value = true;
        continue;
      }
      f.at.push_back(i++);
      after_value = c == ')';
    }
    if (literal >= 0) out.parts.push_back({PartKind::String, literal, e});  // not closed
    out.fields.push_back(std::move(f));
  };
  int field_mode = mode;
  int i = from;
  for (; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (mode == 0) {
      if (c == ';') {
        comment = i;
        break;
      }
      if (c == ',') {
        field(start, i, field_mode);
        start = i + 1;
        field_mode = 0;
        continue;
      }
      if (c == '\'' || c == '"') mode = c;
      if (c == '(') mode = ')';
    } else if (c == mode) {
      mode = 0;
    }
  }
  field(start, i, field_mode);
  if (comment >= 0) {
    int e = n;
    if (e > comment + 1 && line[e - 1] == '\r') --e;
    out.parts.push_back({PartKind::Comment, comment, e});
  }
}

}  // namespace

void carry_mode(std::string_view rest, int& mode) {
  for (const char ch : rest) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (mode == 0) {
      if (c == ';') return;
      if (c == '\'' || c == '"') mode = c;
      if (c == '(') mode = ')';
    } else if (c == mode) {
      mode = 0;
    }
  }
}

std::string folded(std::string_view bytes) {
  std::string s(bytes);
  for (char& c : s) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
  return s;
}

// The bytes of a line that are kept: the positions of a longer line's parts
// are those of its first bytes.
constexpr std::size_t kLineKept = std::size_t{1} << 20;

bool LineSplitter::next(std::string& line) {
  line.clear();
  start_ = at_;
  for (;;) {
    int c;
    if (held_ != -2) {
      c = held_;
      held_ = -2;
    } else {
      // The bytes up to the next CR or LF straight from the stream's buffer.
      const unsigned char* const p = in_.buffered();
      const unsigned char* q = p;
      while (q < in_.buffer_end() && *q != '\n' && *q != '\r') ++q;
      if (q > p) {
        const auto n = static_cast<std::size_t>(q - p);
        if (line.size() < kLineKept)
          line.append(reinterpret_cast<const char*>(p), std::min(n, kLineKept - line.size()));
        at_ += n;
        in_.consume(q);
        continue;
      }
      c = in_.get();
    }
    if (c < 0) return !line.empty();
    ++at_;
    if (c == '\n') return true;
    if (c == '\r') {
      held_ = in_.get();
      if (held_ != '\n') return true;
    }
    if (line.size() < kLineKept) line.push_back(static_cast<char>(c));
  }
}

LineLayout lay_out_line(std::string_view line, int& mode, KindOfName kind_of, bool fields) {
  LineLayout out;
  const int n = static_cast<int>(line.size());
  // The rest of the line from `from` on: its fields, or only the modes.
  const auto rest = [&](int from) {
    if (fields)
      lay_out_fields(line, from, mode, out);
    else
      carry_mode(line.substr(static_cast<std::size_t>(std::min(from, n))), mode);
  };
  const auto at = [&](int i) { return i < n ? static_cast<unsigned char>(line[i]) : '\n'; };
  if (mode != 0) {  // within a string or parentheses still open
    rest(0);
    return out;
  }
  int i = 0;
  for (;;) {
    while (i < n && blank(at(i))) ++i;
    if (i >= n) break;
    const unsigned char c = at(i);
    if (c == ';') {
      rest(i);
      break;
    }
    if (c == ',') {  // the reader takes it for the line's end; the rest is left over
      rest(i + 1);
      break;
    }
    if (!buchst(fold(c))) {
      out.bad_byte = i;
      break;
    }
    int j = i + 1;
    while (buchzahl(fold(at(j)))) ++j;
    int k = j;
    unsigned char after = at(j);
    if (blank(after)) {
      k = j + 1;
      while (at(k) == ' ') ++k;
      if (at(k) == ':' || at(k) == '=') after = at(k++);
    } else if (after != '\n') {
      ++k;
    }
    if (after == '=') {
      while (at(k) == ' ') ++k;
      if (at(k) == '=') ++k;
      out.kind = LineKind::Assignment;
      out.head_begin = i;
      out.head_end = j;
      out.defined.push_back({i, j});
      out.parts.push_back({PartKind::Head, i, j});
      rest(k);
      break;
    }
    if (after == ':') {
      while (at(k) == ' ') ++k;
      if (at(k) == ':') ++k;
      out.kind = LineKind::Label;
      out.defined.push_back({i, j});
      out.parts.push_back({PartKind::Label, i, j});
      i = k;
      continue;
    }
    if (blank(after) || after == '\n' || after == ';' || after == ',') {
      out.head_begin = i;
      out.head_end = j;
      out.parts.push_back({PartKind::Head, i, j});
      out.kind = kind_of(
          folded(line.substr(static_cast<std::size_t>(i), static_cast<std::size_t>(j - i))));
      // A semicolon begins the comment; a comma ends the name as the line's
      // end would, and the fields follow it.
      rest(after == ';' ? j : k);
      break;
    }
    out.bad_byte = j;
    break;
  }
  std::stable_sort(out.parts.begin(), out.parts.end(),
                   [](const LinePart& a, const LinePart& b) { return a.begin < b.begin; });
  return out;
}

}  // namespace orvik
