// The driver (banner, name, the two passes, the final steps), the statement
// dispatcher with the instruction encodings, the data and layout directives
// and conditional assembly.
#include "orvik.hpp"

#include <algorithm>

#include "charclass.hpp"
#include "isa.hpp"
#include "memfiles.hpp"

namespace orvik {

namespace {

const char* const kBanner[] = {
    "\n  *****************************************",
    "\n  *                                       *",
    "\n  *    OOO   RRRR   V   V  IIIII  K   K   *",
    "\n  *   O   O  R   R   V V     I    K  K    *",
    "\n  *   O   O  RRRR    V V     I    KKK     *",
    "\n  *   O   O  R   R   V V     I    K  K    *",
    "\n  *    OOO   R   R    V    IIIII  K   K   *",
    "\n  *                                       *",
    "\n  *                                       *",
    "\n  *                                       *",
    "\n  *             Version 0.01              *",
    "\n  *               12.11.07                *",
    "\n  *                                       *",
    "\n  *                                       *",
    "\n  *****************************************",
    "\n\n",
    "\n\n  Filename (ohne .mac): ",
};

constexpr int kNameMax = 8;  // characters of the typed name that are kept

// A name's first eight bytes, zero past its end, lowest first (as
// Scanner::head_word gives them).
constexpr uint64_t first_eight(const char* s, std::size_t n) {
  uint64_t w = 0;
  for (std::size_t i = 0; i < n && i < 8; ++i)
    w |= uint64_t{static_cast<unsigned char>(s[i])} << (8 * i);
  return w;
}

// The slot of a name in the mnemonic index, from its key.
constexpr unsigned mnemonic_slot(unsigned key) { return key * 317u >> 10 & 63u; }

// The mnemonics by their slots. No two share one (if they did, the index
// would not compile), so a name is a mnemonic if it is the one in its slot:
// the same length and bytes, the first eight compared as one word. The slot
// comes from the head's key, so that the dispatch does not wait for that
// word; only the comparison, whose outcome is foreseen, does.
struct MnemonicIndex {
  struct Slot {
    uint64_t first = 0;
    std::size_t length = 0;  // 0: free
    const char* name = "";
    Op op = Op::None;
  };
  Slot slot[64] = {};
  constexpr MnemonicIndex() {
    for (const Mnemonic& m : mnemonics()) {
      const std::size_t n = m.name.size();
      Slot& to = slot[mnemonic_slot(Scanner::head_key_of(m.name.data(), n))];
      if (to.length != 0) throw "two mnemonics in one slot";
      to = Slot{first_eight(m.name.data(), n), n, m.name.data(), m.op};
    }
  }
  Op find(std::string_view name, unsigned key, uint64_t first) const {
    const Slot& s = slot[mnemonic_slot(key)];
    if (s.first != first || s.length != name.size()) return Op::None;
    if (name.size() > 8 && name.substr(8) != std::string_view(s.name + 8)) return Op::None;
    return s.op;
  }
};
constexpr MnemonicIndex kMnemonicIndex{};

}  // namespace

// A three-operand instruction: its site for a missing operand, whether the
// first two operands trade places, and bit 15 of words 2 and 3.
struct ThreeOperand {
  int site;
  bool swap;
  uint32_t bit2, bit3;
};

namespace {

// By Op, add to nor: a table, so that instructions that follow no pattern
// cost no mispredicted jump.
constexpr ThreeOperand kThreeOperand[] = {
    {37, false, 0, 0},            // add
    {38, false, 0, 0x8000},       // nadd
    {39, true, 0x8000, 0x8000},   // and
    {55, true, 0x8000, 0},        // nand
    {54, false, 0x8000, 0},       // or
    {56, false, 0x8000, 0x8000},  // nor
};
static_assert(static_cast<int>(Op::Nor) == 5);

const ThreeOperand& three_operand_form(Op op) { return kThreeOperand[static_cast<int>(op)]; }

}  // namespace

Assembler::Assembler(Console& console, FileSystem& files)
    : ctx_(console, files),
      sym_(ctx_),
      listing_(sym_),
      rd_(ctx_, listing_),
      ex_(ctx_, sym_),
      scan_(ctx_, rd_, sym_, ex_, if_wert),
      em_(ctx_, sym_, listing_),
      ahead_(ctx_, sym_, listing_, ex_) {
  operand_.reserve(Reader::kLineMax);
}

Result Assembler::run_dialogue() {
  try {
    for (const char* s : kBanner) ctx_.print_string(s);
    ctx_.con.flush();
  } catch (const RunEnd& end) {
    return {end.site, end.message, ctx_.line_nr, words_};
  }
  Job job;
  read_name(job.files);
  return guarded(job);
}

Result Assembler::run_files(const FileNames& names) {
  Job job;
  job.files = names;
  return guarded(job);
}

Result Assembler::run(const Job& job) {
  Result r = guarded(job);
  if (r.ok()) write_formats(job, r);
  return r;
}

// The run up to its message line. A write that an in-memory file's limit
// refuses stops it there, at the line being assembled.
Result Assembler::guarded(const Job& job) {
  rec_ = job.records;
  if (rec_) rec_->clear();
  sym_.records = rec_;
  ctx_.fault = {};
  warnings_.clear();
  ahead_.reset();
  auto result = [&](int site, int message) {
    Result r{site, message, ctx_.line_nr, words_};
    r.pass2 = pass2_begun_;
    r.ahead = ahead_.taken();
    r.fill_skipped = fill_skipped_;
    if (site == 0) r.warnings = warnings_;
    return r;
  };
  try {
    try {
      assemble(job);
    } catch (const FileLimitExceeded&) {
      ctx_.ende(42, 37);
    }
  } catch (const RunEnd& end) {
    if (rec_) line_stops();
    Result r = result(end.site, end.message);
    if (end.site != 0) find_stop_token(job, r);
    if (rec_) add_positions(job);
    return r;
  }
  return result(0, 0);  // not reached: every run ends through ende
}

// The name ends at LF, CR, a full stop or the end of input; 8 characters are
// kept.
void Assembler::read_name(FileNames& names) {
  std::string name;
  for (;;) {
    int c = ctx_.con.read_char();
    if (c == -1 || c == '\n' || c == '\r' || c == '.') break;
    if (name.size() < kNameMax) name.push_back(static_cast<char>(c));
  }
  names.source = name + ".mac";
  names.list = name + ".lst";
  names.bin = name + ".bin";
}

void Assembler::assemble(const Job& job) {
  const FileNames& names = job.files;
  const uint64_t limit = job.depth;
  ctx_.mac = ctx_.fs.open_read(names.source);
  if (!ctx_.mac) ctx_.ende(1, 31);
  rd_.start_pass();
  sym_.setup_pass1();
  define_all(job);
  if (rec_) rec_->pass = 1;
  if (ahead_.start(job.ahead && !rec_, names.list, names.bin)) {
    listing_.start_pass2(ahead_.list());
    em_.write_to(ahead_.bin());
  }
  ctx_.print_string("\n Pass 1\n");
  statement_loop();
  if (if_wert != 0) ctx_.ende(6, 27);
  words_ = std::min<uint64_t>(em_.bytes / 2, kMemWords);
  if (limit != 0 && words_ > limit) throw RunEnd{kSiteTooLong, 0};

  // Pass 2: as pass 1 wrote it ahead, when it could, or the source again.
  bool written = ahead_.complete(rd_.instring == 0);
  ctx_.writing = 1;
  ctx_.pass2 = 1;
  open_pass2(job);
  if (written && !ahead_.resolve(sym_)) written = false;
  if (!written) start_pass2(job);
  ctx_.print_string(" Pass 2\n");
  if (written) {
    ahead_.copy_into(ctx_.lst, job.files.list, ctx_.bin, job.files.bin);
    listing_.write_to(ctx_.lst.get());
    em_.write_to(ctx_.bin.get());
  } else {
    statement_loop();
    if (if_wert != 0) ctx_.ende(6, 27);
  }

  ctx_.pass2 = 0;
  ctx_.writing = 0;
  finish(job);
}

// The definitions of the command line, in their order, before the first
// line: as `NAME == VALUE` lines would make them, but on no line.
void Assembler::define_all(const Job& job) {
  for (const Definition& d : job.definitions) sym_.ins_fixed(d.name, d.value, kGlobal);
}

// Opens the files of pass 2. The source is opened again even where pass 1
// wrote ahead, as pass 2 would open it, but read only by start_pass2.
void Assembler::open_pass2(const Job& job) {
  const FileNames& names = job.files;
  ctx_.mac.reset();
  rd_.last_ch = 0;
  ctx_.mac = ctx_.fs.open_read(names.source);
  if (!ctx_.mac) ctx_.ende(2, 31);
  ctx_.lst = ctx_.fs.open_write(names.list);
  if (!ctx_.lst) ctx_.ende(3, 32);
  pass2_begun_ = true;
  ctx_.bin = ctx_.fs.open_write(names.bin);
  if (!ctx_.bin) ctx_.ende(4, 33);
}

// Pass 2 reads the source from its start.
void Assembler::start_pass2(const Job& job) {
  rd_.start_pass();
  ctx_.line_nr = 1;
  listing_.start_pass2(ctx_.lst.get());
  sym_.setup_pass2();
  define_all(job);
  em_.start_pass2(ctx_.bin.get());
  if_level = 0;
  if_wert = 0;
  if (rec_) {
    rec_->pass = 2;
    rec_->lines.clear();
    rec_->defs.clear();
  }
}

void Assembler::finish(const Job& job) {
  ctx_.mac.reset();
  ctx_.close_checked(ctx_.bin);
  listing_.list_label();
  ctx_.close_checked(ctx_.lst);
  MemFileNames mem;
  mem.bin = job.files.bin;
  mem.image = job.image;
  mem.templ = job.templ;
  mem.filled = job.filled;
  mem.fill = job.fill;
  TemplateUse use;
  fill_skipped_ = hexout(ctx_, mem, use);
  add_warnings(job, use);
  ctx_.ende(0, 0);
}

// The format files of a run that ended with "Normales Ende", from the words
// of its memory image. The first that cannot be written ends the step.
void Assembler::write_formats(const Job& job, Result& result) {
  if (job.formats.empty()) return;
  std::vector<uint16_t> words;
  if (!read_words(ctx_.fs, job.files.bin, words)) {
    result.unwritten = job.files.bin;
    return;
  }
  // A memory has at least one word: an empty program gives one zero word.
  const std::size_t depth = job.depth != 0 ? job.depth : std::max<std::size_t>(words.size(), 1);
  for (const auto& [format, name] : job.formats) {
    const std::string image = format_image(format, words, depth, sym_);
    std::unique_ptr<OutStream> out;
    bool ok = false;
    try {
      out = ctx_.fs.open_write(name);
      if (out) {
        out->write(image.data(), image.size());
        ok = out->close();
      }
    } catch (const FileLimitExceeded&) {
      ok = false;
    }
    if (!ok) {
      result.unwritten = name;
      return;
    }
  }
}

void Assembler::statement_loop() {
  for (;;) {
    if (rec_) [[unlikely]]
      line_begins();
    if (!scan_.read_head()) break;
    const Op op = kMnemonicIndex.find(scan_.head(), scan_.head_key(), scan_.head_word());
    if (op == Op::If)
      cond_if();
    else if (op == Op::Else)
      cond_else();
    else if (op == Op::Endif)
      cond_endif();
    else if (if_wert < 0)
      rd_.skip_line();
    else
      dispatch(op);
    rd_.read_eol();
    if (rec_) [[unlikely]]
      line_ends();
  }
  // The end of the source reached at the head of a line: no line there.
  if (rec_) {
    rec_->lines.pop_back();
    line_open_ = false;
  }
}

// Per-line records: the line opens with the counters as they stand...
void Assembler::line_begins() {
  LineRecord r;
  r.line = ctx_.line_nr;
  r.address = sym_.lab_wert[kAt];
  r.offset = em_.bytes;
  r.off = if_wert < 0;
  rec_->lines.push_back(r);
  line_open_ = true;
}

// ...and closes with the bytes it emitted and the list line of its echo.
void Assembler::line_ends() {
  LineRecord& r = rec_->lines.back();
  r.bytes = em_.bytes - r.offset;
  if (ctx_.pass2) r.list_line = listing_.echo_line;
  line_open_ = false;
}

// The line a run stopped in keeps what it emitted; it was not echoed.
void Assembler::line_stops() {
  if (!line_open_) return;
  LineRecord& r = rec_->lines.back();
  r.bytes = em_.bytes - r.offset;
  line_open_ = false;
}

void Assembler::dispatch(Op op) {
  const std::string_view head = scan_.head();
  if (head.empty()) return;
  const signed char first = static_cast<signed char>(head[0]);
  if (first == ':') return assignment(kGlobal);
  if (first == '=') return assignment(kBlock);
  if (first < 'a' || first > 'z') ctx_.ende(5, 1);
  if (op == Op::None) ctx_.ende(7 + (first - 'a'), 1);

  switch (op) {
    case Op::Add:
    case Op::Nadd:
    case Op::And:
    case Op::Nand:
    case Op::Or:
    case Op::Nor: return three_operand(three_operand_form(op));
    case Op::Br:
    case Op::Bcc:
    case Op::Bne: return branch();
    case Op::DcB: return dc_bytes<false>(46, 47);
    case Op::DcBw: return dc_bytes<true>(48, 49);
    case Op::DcW: return dc_w();
    case Op::DcL: return dc_l();
    case Op::Even: return even();
    case Op::Odd: return odd();
    case Op::List: ++listing_.list_level; return;
    case Op::Nolist: --listing_.list_level; return;
    case Op::LabelBlock: sym_.label_block(); return;
    case Op::If:
    case Op::Else:
    case Op::Endif:
    case Op::None: return;  // not passed here
  }
}

// name = expression (kBlock), name == expression (kGlobal), _name (kLocal);
// the unresolved form while the expression's value is not known.
void Assembler::assignment(Kind kind) {
  const std::string_view name = scan_.assigned_name();
  if (name[0] == '_') kind = kLocal;
  scan_.get_operand(operand_);
  int32_t value = 0;
  ctx_.keeping = ctx_.can_keep;
  const bool known = ex_.get_w(operand_.c_str(), value) != 0;
  ctx_.keeping = 0;
  if (ctx_.deferred) [[unlikely]]
    ahead_.defer_assignment(name, kind, operand_);
  sym_.ins_lab(name, value, known ? kind : -kind);
}

// add nadd and nand or nor: three words, every operand a word address.
void Assembler::three_operand(const ThreeOperand& form) {
  // Written out operand by operand, not as a loop: each operand's branches
  // are then foreseen by what its own position usually holds.
  Operand d[3];
  ctx_.keeping = ctx_.can_keep;
  std::string_view text = scan_.operand_text(operand_);
  scan_.dec_field(text, d[0]);
  if (ctx_.deferred) [[unlikely]]
    ahead_.defer_instruction(text, form.swap ? 1 : 0, form.swap && form.bit2 != 0);
  text = scan_.operand_text(operand_);
  scan_.dec_field(text, d[1]);
  if (ctx_.deferred) [[unlikely]]
    ahead_.defer_instruction(text, form.swap ? 0 : 1, !form.swap && form.bit2 != 0);
  text = scan_.operand_text(operand_);
  scan_.dec_field(text, d[2]);
  if (ctx_.deferred) [[unlikely]]
    ahead_.defer_instruction(text, 2, form.bit3 != 0);
  ctx_.keeping = 0;
  if ((d[0].kind & d[1].kind & d[2].kind) != Operand::kExpression) ctx_.ende(form.site, 9);
  uint32_t op1 = static_cast<uint32_t>(d[0].value);
  uint32_t op2 = static_cast<uint32_t>(d[1].value);
  uint32_t op3 = static_cast<uint32_t>(d[2].value);
  if (form.swap) std::swap(op1, op2);
  em_.aus_words3(static_cast<int>(op1), static_cast<int>(op2 + form.bit2),
                 static_cast<int>(op3 + form.bit3));
}

// An operand kept for later, of a directive: its placeholder, then its note.
void Assembler::keep(Kept form, std::string_view text) {
  const int32_t at = sym_.lab_wert[kAt], at_at = sym_.lab_wert[kAtAt];
  switch (form) {
    case Kept::Byte: em_.aus_byte(0); break;
    case Kept::Long: em_.aus_long(0); break;
    case Kept::Branch: em_.aus_word(0x8000); break;
    default: em_.aus_word(0); break;
  }
  ahead_.defer(form, text, at, at_at);
}

// br bcc bne: one word, the target address with bit 15 set.
void Assembler::branch() {
  // Expr::get_wert_late's value: 0 for an unresolved symbol, which stops
  // pass 2.
  int32_t target = 0;
  ctx_.keeping = ctx_.can_keep;
  const std::string_view text = scan_.operand_text(operand_);
  const int known = scan_.late_value(text, target);
  ctx_.keeping = 0;
  if (ctx_.deferred) [[unlikely]]
    return keep(Kept::Branch, text);
  if (known == 0) {
    if (ctx_.pass2) ctx_.ende(57, 10);
    target = 0;
  }
  if (ctx_.writing && static_cast<uint32_t>(target) > 0x7fffu) ctx_.pass2_stop(40, 6);
  em_.aus_word(static_cast<int>(static_cast<uint32_t>(target) + 0x8000u));
}

namespace {

// Calls `one` until it returns false, with its first call apart from the
// others. Each call is written out where it stands (`one` is inlined), so
// that the branches taken for the first operand of a statement are told
// apart from those for the others: the first usually begins a list line and
// its header, the others seldom; the others end the statement, the first
// seldom.
template <class F>
[[gnu::always_inline]] inline void each_operand(const F& one) {
  if (!one()) return;
  while (one()) {
  }
}

}  // namespace

// dc.b (bytes, padded to a whole word) and dc.bw (WordEach: each byte and a
// zero byte).
template <bool WordEach>
void Assembler::dc_bytes(int site_string, int site_value) {
  each_operand([&]() __attribute__((always_inline)) {
    const std::string_view text = scan_.operand_text(operand_);
    if (text.empty()) return false;
    const char quote = text[0];
    if (quote == '\'' || quote == '"') {
      // text.find(quote, 1), a byte at a time: the field's bytes have just
      // been stored so, and a wider read (as memchr's) would wait for them.
      std::size_t close = 1;
      while (close < text.size() && text[close] != quote) ++close;
      if (close == text.size()) ctx_.ende(site_string, 25);
      if (close == text.size() - 1) {  // a string: one byte per character
        em_.aus_string<WordEach>(reinterpret_cast<const unsigned char*>(text.data()) + 1,
                                 static_cast<uint32_t>(close - 1));
        return true;
      }
    }
    int32_t value;
    ctx_.keeping = ctx_.can_keep;
    if (ex_.get_wert(text.data(), value) != 1) ctx_.ende(site_value, 4);
    ctx_.keeping = 0;
    if (ctx_.deferred) [[unlikely]]
      keep(Kept::Byte, text);
    else
      em_.aus_byte(value);
    if (WordEach) em_.aus_byte(0);
    return true;
  });
  if (!WordEach && em_.odd) em_.aus_byte(0);
}

void Assembler::dc_w() {
  each_operand([this]() __attribute__((always_inline)) {
    const std::string_view text = scan_.operand_text(operand_);
    if (text.empty()) return false;
    int32_t value;
    ctx_.keeping = ctx_.can_keep;
    if (ex_.get_wert(text.data(), value) > 2) ctx_.ende(50, 5);
    ctx_.keeping = 0;
    if (ctx_.deferred) [[unlikely]]
      keep(Kept::Word, text);
    else
      em_.aus_word(value);
    return true;
  });
}

void Assembler::dc_l() {
  each_operand([this]() __attribute__((always_inline)) {
    const std::string_view text = scan_.operand_text(operand_);
    if (text.empty()) return false;
    int32_t value;
    ctx_.keeping = ctx_.can_keep;
    ex_.get_wert_late(text.data(), value);
    ctx_.keeping = 0;
    if (ctx_.deferred) [[unlikely]]
      keep(Kept::Long, text);
    else
      em_.aus_long(value);
    return true;
  });
}

// even [alignment [, fill]]: fill words up to a multiple of the alignment.
void Assembler::even() {
  int32_t align = 2;
  int32_t fill = 0;
  scan_.get_operand(operand_);
  if (!operand_.empty()) {
    if (ex_.get_w(operand_.c_str(), align) == 0) ctx_.ende(51, 9);
    if (align == 0) ctx_.ende(51, 9);
    scan_.get_operand(operand_);
    if (!operand_.empty() && ex_.get_wert(operand_.c_str(), fill) != 1) ctx_.ende(52, 4);
  }
  const int32_t at = sym_.lab_wert[kAt];
  const int32_t r = align == -1 ? 0 : at % align;
  if (r != 0 && r < align) {
    const int32_t count =
        static_cast<int32_t>(static_cast<uint32_t>(align) - static_cast<uint32_t>(r));
    if (count > 0) em_.fill_words(fill, static_cast<uint32_t>(count));
  }
}

void Assembler::odd() {
  if ((sym_.lab_wert[kAt] & 1) == 0) em_.aus_byte(0);
}

void Assembler::cond_if() {
  scan_.get_operand(operand_);
  if (if_level > 10) ctx_.ende(33, 28);
  const int8_t outer = static_cast<int8_t>(if_wert);
  if_stack[if_level++] = outer;
  if (outer < 0) {
    if_wert = -2;
    return;
  }
  int32_t value;
  if (ex_.get_w(operand_.c_str(), value) == 0) ctx_.ende(34, 10);
  if_wert = value != 0 ? 1 : -1;
}

void Assembler::cond_else() {
  switch (if_wert) {
    case 1:
    case -2: if_wert = -3; break;
    case -1: if_wert = 2; break;
    default: ctx_.ende(35, 29);
  }
}

void Assembler::cond_endif() {
  if (if_level == 0) ctx_.ende(36, 30);
  if_wert = if_stack[--if_level];
}

}  // namespace orvik
