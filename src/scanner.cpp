// Statement heads and operand fields.
#include "scanner.hpp"

#include "charclass.hpp"

namespace orvik {

namespace {

constexpr int kNul = 1, kSpaced = 2;

struct OperandBytes {
  unsigned char of[256];
  constexpr OperandBytes() : of() {
    of[0] = kNul;
    of[static_cast<unsigned char>(' ')] = kSpaced;
    of[static_cast<unsigned char>('\'')] = kSpaced;
    of[static_cast<unsigned char>('"')] = kSpaced;
  }
};
constexpr OperandBytes kOperandBytes{};
constexpr const unsigned char* kOperandByte = kOperandBytes.of;

}  // namespace

int Scanner::get_opcode(std::string& stmt) {
  for (;;) {
    stmt.clear();
    int c;
    do {
      c = rd_.read_char();
    } while (c == ' ');
    if (rd_.last_ch == -1) return 0;
    if (c == LF) return 1;
    if (!buchst(c)) ctx_.ende(71, 12);
    do {
      stmt.push_back(static_cast<char>(c));
      c = rd_.read_char();
    } while (buchzahl(c));

    // Blanks before a colon or an equals sign; the raw look-ahead decides, so
    // a TAB ends the skipping.
    if (c == ' ') {
      while (rd_.next_ch == ' ') rd_.read_char();
      if (rd_.next_ch == ':' || rd_.next_ch == '=') c = rd_.read_char();
    }
    if (c == '=') {
      while (rd_.next_ch == ' ') rd_.read_char();
      stmt.push_back(stmt[0]);
      if (rd_.next_ch == '=') {
        rd_.read_char();
        stmt[0] = ':';
      } else {
        stmt[0] = '=';
      }
      return 1;
    }
    if (c == LF || c == ' ') return 1;
    if (c != ':') ctx_.ende(72, 12);

    // A label: one colon for a block symbol, two for a global one.
    while (rd_.next_ch == ' ') rd_.read_char();
    int kind = 2;
    if (rd_.next_ch == ':') {
      rd_.read_char();
      kind = 3;
    }
    if (if_wert_ >= 0) {
      if (stmt[0] == '_') kind = 1;
      sym_.ins_lab(stmt, sym_.lab_wert[0], kind);
    }
  }
}

void Scanner::get_operand(std::string& field) {
  field.clear();
  int c;
  do {
    c = rd_.read_char();
  } while (c == ' ');
  if (c == LF) return;
  // Which of the bytes that need more than storing were seen: a NUL, and a
  // blank or a quote (without these del_blank would keep every byte).
  int seen = 0;
  do {
    seen |= kOperandByte[c & 0xff];
    field.push_back(static_cast<char>(c));
    c = rd_.read_char();
  } while (c != LF);
  // The field is zero-terminated text: a NUL ends it.
  if (seen & kNul) field.resize(field.find('\0'));
  if (seen & kSpaced) del_blank(field);
}

void Scanner::del_blank(std::string& s) {
  const std::size_t n = s.size();
  std::size_t w = 0;
  int quote = 0;
  int prev = 0;
  bool last_nonblank_in_name = false;
  for (std::size_t r = 0; r < n; ++r) {
    int c = static_cast<unsigned char>(s[r]);
    if (prev != 0 && prev != ' ') last_nonblank_in_name = buchzahl(prev);
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ' ') {
      prev = c;
      continue;
    } else if (prev == ' ' && buchzahl(c) && last_nonblank_in_name) {
      // Only a size suffix may stand apart: ".b", ".w" or ".l" followed by
      // the end, "(" or "{".
      bool suffix = false;
      if (c == '.' && r + 1 < n && (s[r + 1] == 'b' || s[r + 1] == 'w' || s[r + 1] == 'l')) {
        std::size_t k = r + 2;
        while (k < n && s[k] == ' ') ++k;
        suffix = k == n || s[k] == '(' || s[k] == '{';
      }
      if (!suffix) ctx_.ende(68, 17);
    }
    s[w++] = static_cast<char>(c);
    prev = c;
  }
  s.resize(w);
}

void Scanner::dec_operand(const std::string& field, Operand& d) {
  if (field.empty()) {
    d.kind = 1;
    return;
  }
  d.kind = 2;
  if (ex_.get_w(field.c_str(), d.value) == 0) {
    if (ctx_.pass2) ctx_.ende(57, 10);
    d.value = 0;
  }
  if (ctx_.pass2 && static_cast<uint32_t>(d.value) > 0x7fffu) ctx_.ende(69, 11);
}

}  // namespace orvik
