// The statement scanner: the head of each statement (labels, a name or an
// assignment head) and the operand fields behind it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "charclass.hpp"
#include "chunk.hpp"
#include "expr.hpp"
#include "reader.hpp"
#include "symbols.hpp"

namespace orvik {

// One operand of a three-operand instruction.
struct Operand {
  enum Kind { kEmpty = 1, kExpression = 2 };
  Kind kind = kEmpty;
  int32_t value = 0;  // written only for kExpression
};

class Scanner {
 public:
  Scanner(Context& ctx, Reader& rd, Symbols& sym, Expr& ex, const int& if_wert)
      : ctx_(ctx), rd_(rd), sym_(sym), ex_(ex), if_wert_(if_wert) {}

  // Reads the labels and the head of the next statement: empty, a name, or an
  // assignment head ('=' or ':' first, the name turned by one position). The
  // head is then head(). Returns 0 at the end of the source, else 1.
  int read_head();
  // The head read last, zero-terminated: in the scanner's own buffer, which
  // the name's fast path fills in place, or, for a name longer than a line
  // (pass 1 only), in a string.
  std::string_view head() const { return {head_, head_size_}; }
  // The first eight bytes of head(), zero past its end, lowest first.
  uint64_t head_word() const {
    // head_ has eight bytes: name_ is longer, and so is a long name.
    const auto byte = [this](int i) { return uint64_t{static_cast<unsigned char>(head_[i])}; };
    const uint64_t w = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24 | byte(4) << 32 |
                       byte(5) << 40 | byte(6) << 48 | byte(7) << 56;
    return head_size_ >= 8 ? w : w & ~(~uint64_t{0} << (8 * head_size_));
  }
  // A key of head() for an index of statement names (head_key_of), made by
  // read_head from single bytes of it. head_word reads them as one word,
  // which has to wait until the fast path's stores of single bytes have
  // reached the cache; a key that an index is searched by should not.
  unsigned head_key() const { return head_key_; }
  // Its length and its first three and last byte (0 past the end). The
  // first three are read whatever the length, and masked, so that the key
  // takes no jump on the length: s has room for three bytes.
  static constexpr unsigned head_key_of(const char* s, std::size_t n) {
    const auto at = [s, n](std::size_t i) {
      return static_cast<unsigned>(static_cast<unsigned char>(s[i])) & (0u - (i < n ? 1u : 0u));
    };
    const std::size_t last = n - (n > 0 ? 1 : 0);
    return at(0) * 131u + at(1) * 31u + at(2) * 7u + at(last) * 3u + static_cast<unsigned>(n);
  }
  // The name of an assignment head, turned back in place.
  std::string_view assigned_name();

  // read_head, and the head copied into `stmt`.
  int get_opcode(std::string& stmt) {
    const int more = read_head();
    stmt.assign(head_, head_size_);
    return more;
  }

  // The next operand field, compacted, or the empty string.
  void get_operand(std::string& field);

  // The next operand field as get_operand gives it, zero-terminated (empty
  // for an empty field): in `field`, or, when it fits a line and none of
  // get_operand's rules for blanks and NUL bytes changes it, in a buffer of
  // the scanner's own, which holds it until the next call (`field` may then
  // hold anything). The buffer stands for the copy into `field` and
  // del_blank, which would leave those fields as they are (proven by
  // Operand.DelBlankAgreesWithTheBytewiseRule and ReadInPieces; gain: 5.5,
  // 5.0, 5.4 and 0.8 % fewer instructions on the four bench workloads).
  [[gnu::always_inline]] std::string_view operand_text(std::string& field) {
    // Which of the bytes that need more than storing were seen: a NUL, a
    // blank or a quote.
    unsigned seen = 0;
    // Asked again after the line's end (as the data directives ask for the
    // field after their last): take_field would take nothing, and
    // operand_rest would call read_char once, which there gives LF and
    // changes nothing, and return the empty field.
    if (rd_.last_ch == LF || rd_.last_ch == -1) {
      field.clear();
      text_[0] = 0;
      return std::string_view(text_, std::size_t{0});
    }
    bool ended;
    const int n = rd_.take_field(text_, seen, ended);
    // The usual field: taken whole, and without a blank (a NUL is never in a
    // run of the fast path).
    if (ended && (seen & kBlank) == 0) [[likely]] {
      text_[n] = 0;
      return {text_, static_cast<std::size_t>(n)};
    }
    return operand_rest(field, n, seen, ended);
  }

  // An operand of a three-operand instruction: empty or an expression whose
  // value must lie from 0 to 0x7FFF in pass 2 (dec_field for a zero-terminated
  // field of any origin).
  void dec_operand(const std::string& field, Operand& d) { dec_operand(field.c_str(), d); }
  void dec_operand(const char* field, Operand& d) { dec_field(std::string_view(field), d); }

  // The value of an operand field that operand_text gave, for an
  // instruction: Expr::get_w_late's answer (0 for an unresolved symbol, and
  // in pass 1 for an operand of one name, whose value is not used there),
  // but that in pass 1 a number, which cannot stop the run, is not evaluated
  // either, and taken as unresolved. (Pass 1 writing ahead evaluates both,
  // as pass 2 does.) An operand of one name in the scanner's
  // buffer is looked up here, with no walk of the evaluator over it:
  // one_name's loop and then term's, each ending at the name's end, a jump
  // that the lengths of names make unforeseeable. Proven by
  // Operand.LateValuesAsTheEvaluatorGivesThem; gain on the labels and
  // instructions workloads: 15 and 8 % fewer mispredicted branches under
  // callgrind, 2.0 and 3.0 % fewer instructions.
  int late_value(std::string_view field, int32_t& value) {
    if (field.data() != text_ || field.size() > chunk::kSize)
      return ex_.get_w_late(field.data(), value);
    if (buchst(text_[0]) != 0 && name_bytes(text_, field.size())) {
      if (!ctx_.writing) return 0;
      int32_t v;
      if (sym_.get_lab(field, v) == 0) return 0;
      value = v;
      return 1;  // get_w's size class; the callers ask only whether it is 0
    }
    // Nor is the value of a number, which cannot stop the run either.
    if (!ctx_.writing && field.size() > 0 && number_bytes(text_, field.size())) return 0;
    return ex_.get_w(text_, value);  // not one name: get_w_late is get_w
  }
  // dec_operand for a zero-terminated field; one that operand_text gave has
  // its lone names and numbers taken by late_value.
  void dec_field(std::string_view field, Operand& d) {
    if (field.empty()) {
      d.kind = Operand::kEmpty;
      return;
    }
    d.kind = Operand::kExpression;
    if (late_value(field, d.value) == 0) {
      if (ctx_.pass2) ctx_.ende(57, 10);
      d.value = 0;
    }
    if (ctx_.writing && static_cast<uint32_t>(d.value) > 0x7fffu) ctx_.pass2_stop(69, 11);
  }

  // Whether the first n bytes at s, n at most 16, are a number as Expr
  // reads one: decimal digits, or "$" and hexadecimal digits (lower case),
  // or "%" and binary digits. Sixteen bytes from s on must be readable.
  static bool number_bytes(const char* s, std::size_t n) {
    const auto x = chunk::Bytes::load(reinterpret_cast<const unsigned char*>(s));
    const auto digits = x.in('0', '9');
    const unsigned hex = (digits | x.in('a', 'f')).bits() | 1u;
    const unsigned binary = x.in('0', '1').bits() | 1u;
    const unsigned taken = s[0] == '$' ? hex : s[0] == '%' ? binary : digits.bits();
    const unsigned all = (1u << n) - 1;
    return (taken & all) == all;
  }
  // Whether the first n bytes at s, n at most 16, may all continue a name:
  // with a byte that may begin one first, they are one name and nothing
  // else, as Expr::one_name reads them when the n bytes are zero-terminated.
  // Sixteen bytes from s on must be readable.
  static bool name_bytes(const char* s, std::size_t n) {
    const auto x = chunk::Bytes::load(reinterpret_cast<const unsigned char*>(s));
    const unsigned name =
        (x.in('a', 'z') | x.in('0', '9') | x.eq('.') | x.eq('_') | x.eq('@') | x.eq('#')).bits();
    const unsigned all = (1u << n) - 1;
    return (name & all) == all;
  }

  // The scanner's own buffer of operand_text, for telling where in an
  // operand a stopped evaluation stood.
  const char* own_text() const { return text_; }

  // Removes the blanks outside strings; stops with site 68 on a blank between
  // two parts of a name or number (a size suffix .b .w .l excepted).
  void del_blank(std::string& s);

 private:
  static constexpr unsigned kBlank = reader_detail::kRunBlank;
  // The rest of operand_text, for a field that the reader's fast path has not
  // taken whole, or one with blanks: n bytes of it are in text_.
  std::string_view operand_rest(std::string& field, int n, unsigned seen, bool ended);

  Context& ctx_;
  Reader& rd_;
  Symbols& sym_;
  Expr& ex_;
  const int& if_wert_;
  char text_[Reader::kLineMax + 1] = {};  // operand_text's own buffer
  // read_head's own buffer: a name of a line and the one byte that an
  // assignment head adds, zero-terminated.
  char name_[Reader::kLineMax + 2] = {};
  std::string long_name_;  // a longer name
  char* head_ = name_;
  std::size_t head_size_ = 0;
  unsigned head_key_ = 0;
};

}  // namespace orvik
