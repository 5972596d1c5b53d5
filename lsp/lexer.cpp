#include "lexer.hpp"

namespace orvik::lsp {

bool name_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || c == '.' || c == '_' || c == '@' || c == '#';
}

bool name_char(unsigned char c) { return name_start(c) || (c >= '0' && c <= '9'); }

namespace {

constexpr int LF = '\n';

int fold(int c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; }

// The reader's conversions over one line: TAB as a blank, capitals folded
// outside strings, a comment ends the line, a comma ends a field, quotes and
// parentheses open text that runs to their closing character.
class LineReader {
 public:
  LineReader(std::string_view text, std::size_t begin, std::size_t end, int& instring,
             LineParts& out)
      : t_(text), pos_(begin), end_(end), instring_(instring), out_(out) {
    if (is_quote(instring_)) open_ = begin;
  }

  bool ended() const { return ended_; }
  std::size_t pos() const { return pos_; }
  std::size_t last() const { return last_; }  // the byte the last character came from

  int read() {
    if (ended_) return LF;
    if (pos_ >= end_) {
      finish();
      return LF;
    }
    last_ = pos_;
    int c = static_cast<unsigned char>(t_[pos_++]);
    if (c == '\t') c = ' ';
    if (instring_ == 0) {
      if (c == ';') {
        out_.comment = last_;
        pos_ = end_;
        finish();
        return LF;
      }
      if (c == ',') return LF;
      if (c == '\'' || c == '"' || c == '(') {
        instring_ = c == '(' ? ')' : c;
        open_ = last_;
        return c;
      }
      return fold(c);
    }
    if (c == instring_) {
      if (is_quote(c)) out_.strings.emplace_back(open_, pos_);
      instring_ = 0;
      return c;
    }
    return instring_ == ')' ? fold(c) : c;
  }

  // The raw byte ahead, or LF at the line end.
  int peek() const { return !ended_ && pos_ < end_ ? static_cast<unsigned char>(t_[pos_]) : LF; }

 private:
  static bool is_quote(int c) { return c == '\'' || c == '"'; }
  void finish() {
    if (!ended_ && is_quote(instring_)) out_.strings.emplace_back(open_, end_);
    ended_ = true;
  }

  std::string_view t_;
  std::size_t pos_, end_;
  int& instring_;
  LineParts& out_;
  bool ended_ = false;
  std::size_t last_ = 0;
  std::size_t open_ = 0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The names and numbers of one operand field, as read (`at`: the document
// byte of each character). The field is compacted as the scanner compacts it:
// a NUL ends it, blanks outside quotes go.
struct Scratch {
  std::string field, g;
  std::vector<std::size_t> at, map;
};

void field_terms(Scratch& sc, LineParts& out) {
  const std::string& field = sc.field;
  const std::vector<std::size_t>& at = sc.at;
  std::string& g = sc.g;
  std::vector<std::size_t>& map = sc.map;
  g.clear();
  map.clear();
  char quote = 0;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (c == 0) break;
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ' ') {
      continue;
    }
    g.push_back(c);
    map.push_back(at[i]);
  }
  const std::size_t n = g.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = g[i];
    std::size_t j = i + 1;
    uint32_t v = 0;
    char form = 0;
    if (is_digit(c)) {
      v = static_cast<uint32_t>(c - '0');
      for (; j < n && is_digit(g[j]); ++j) v = v * 10u + static_cast<uint32_t>(g[j] - '0');
      form = 'd';
    } else if (c == '$') {
      for (int d; j < n && (d = hex_digit(g[j])) >= 0; ++j) v = v * 16u + static_cast<uint32_t>(d);
      form = '$';
    } else if (c == '%') {
      for (; j < n && (g[j] == '0' || g[j] == '1'); ++j)
        v = v * 2u + static_cast<uint32_t>(g[j] - '0');
      form = '%';
    } else if (c == '\'' || c == '"') {
      std::size_t count = 0;
      for (; j < n && g[j] != c; ++j, ++count)
        if (count < 4) v = v * 256u + static_cast<unsigned char>(g[j]);
      if (j < n) ++j;
      if (count <= 4) form = '\'';
    } else if (name_start(static_cast<unsigned char>(c))) {
      while (j < n && name_char(static_cast<unsigned char>(g[j]))) ++j;
      out.names.push_back({map[i], map[j - 1] + 1, g.substr(i, j - i)});
    }
    if (form != 0) out.numbers.push_back({map[i], map[j - 1] + 1, static_cast<int32_t>(v), form});
    i = j;
  }
}

void read_line(LineReader& r, LineParts& out, Scratch& sc);

void lex_line(std::string_view text, std::size_t begin, std::size_t end, int& instring,
              LineParts& out, Scratch& sc) {
  LineReader r(text, begin, end, instring, out);
  read_line(r, out, sc);
  // A line the scanner gives up on is read to its end all the same, so that
  // a quote in it opens or closes a string as the reader would see it.
  while (!r.ended()) r.read();
}

void read_line(LineReader& r, LineParts& out, Scratch& sc) {
  // The head: labels, then a statement name or the head of an assignment.
  for (;;) {
    int c;
    do {
      c = r.read();
    } while (c == ' ');
    if (c == LF) return;  // no statement (a comma here leaves the rest to be rejected)
    if (!name_start(static_cast<unsigned char>(c))) {
      out.bad = true;
      return;
    }
    Token tok;
    tok.begin = r.last();
    tok.end = tok.begin + 1;
    tok.name.push_back(static_cast<char>(c));
    while (name_char(static_cast<unsigned char>(c = r.read()))) {
      tok.name.push_back(static_cast<char>(c));
      tok.end = r.last() + 1;
    }
    if (c == ' ') {
      while (r.peek() == ' ') r.read();
      if (r.peek() == ':' || r.peek() == '=') c = r.read();
    }
    if (c == '=') {
      while (r.peek() == ' ') r.read();
      if (r.peek() == '=') {
        r.read();
        out.global = true;
      }
      out.head = Head::Assign;
      out.name = std::move(tok);
      break;
    }
    if (c == LF || c == ' ') {
      out.head = Head::Statement;
      out.name = std::move(tok);
      break;
    }
    if (c != ':') {
      out.bad = true;
      return;
    }
    while (r.peek() == ' ') r.read();
    bool global = false;
    if (r.peek() == ':') {
      r.read();
      global = true;
    }
    out.labels.push_back({std::move(tok), global});
  }
  out.operands = r.pos();
  // The operand fields.
  while (!r.ended()) {
    sc.field.clear();
    sc.at.clear();
    int c;
    do {
      c = r.read();
    } while (c == ' ');
    for (; c != LF; c = r.read()) {
      sc.field.push_back(static_cast<char>(c));
      sc.at.push_back(r.last());
    }
    field_terms(sc, out);
  }
}

}  // namespace

std::vector<LineParts> lex(std::string_view text, const LineIndex& index) {
  std::vector<LineParts> lines(index.lines());
  int instring = 0;
  Scratch sc;
  for (std::size_t l = 0; l < index.lines(); ++l) {
    LineParts& p = lines[l];
    p.open = instring != 0;
    lex_line(text, index.begin(l), index.end(l), instring, p, sc);
    p.open = p.open || instring != 0;
    if (p.operands == 0) p.operands = index.end(l);
  }
  return lines;
}

}  // namespace orvik::lsp
