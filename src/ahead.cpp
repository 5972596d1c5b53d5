// Reading the source once: the scratch files of writing ahead, the notes of
// the operands kept for after pass 1, their evaluation, and the copy that
// patches their code in.
#include "ahead.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "charclass.hpp"
#include "chunk.hpp"

namespace orvik {

namespace {

// A note is a head of kHead bytes, the parts its flags call for, and its
// text (an assignment's name first):
//   0      flags: the form (Kept), kListed, kBit15, kWide, kSuspended
//   1      the length of the text
//   2      the length of an assignment's name, or 0
//   3      an assignment's kind, or 0
//   4-5    where its code ends in the BIN file, against the last note's
//   6-7    where its code ends in the list file, against the last note's
//   8-11   @
//   12-15  @@
//   16-17  the label block
//   18-19  the local scope
//   (kWide) where its code ends in both files, eight bytes each
//   (kSuspended) what the evaluation had stacked: the count of operators and
//        the operators, the count of values and the values (four bytes each)
//   (assignment) the name
//   the text (from the term the evaluation stopped at, when suspended) and a
//        NUL, after which it is evaluated where it is read back
constexpr int kFormBits = 7;
constexpr int kListed = 8;      // its code is in the list file (not within nolist)
constexpr int kSuspended = 16;  // the text goes on with a suspended evaluation
constexpr int kBit15 = 32;      // an instruction's word with bit 15 added
constexpr int kWide = 64;       // a difference that does not fit its two bytes
constexpr std::size_t kHead = 20;
constexpr std::size_t kNoteMost = kHead + 16 + 2 + std::size_t{5} * kEvalStack;

constexpr std::size_t kWindow = 65536;  // bytes read back at a time
constexpr std::size_t kShort = 32;      // the texts of most notes fit this
// The room a note is built in: the parts before the name, the name, and
// the longest text with its NUL (or a short one's copy).
constexpr std::size_t kNoteRoom = kNoteMost + 255 + 256 + kShort + 16;

template <class T>
void store(unsigned char* to, T v) {
  std::memcpy(to, &v, sizeof v);
}
template <class T>
T load(const unsigned char* from) {
  T v;
  std::memcpy(&v, from, sizeof v);
  return v;
}

// A scratch file read from its start, a window at a time; a record is
// always whole in the window.
class RecordsIn {
 public:
  explicit RecordsIn(Scratch& s) : s_(s), buf_(new unsigned char[kWindow + kSlack]()) {
    cur_ = end_ = buf_.get();
  }
  // Bytes past the window's end that may be read (and are never used).
  static constexpr std::size_t kSlack = 64;
  // The next n bytes, or null past the end (or when they cannot be read).
  const unsigned char* take(std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < n && !refill(n)) return nullptr;
    const unsigned char* p = cur_;
    cur_ += n;
    return p;
  }

 private:
  bool refill(std::size_t n) {
    unsigned char* const buf = buf_.get();
    std::size_t len = static_cast<std::size_t>(end_ - cur_);
    std::memmove(buf, cur_, len);
    cur_ = buf;
    end_ = buf + len;
    while (len < n) {
      const int64_t k = s_.read_at(at_, buf + len, kWindow - len);
      if (k <= 0) return false;
      at_ += static_cast<uint64_t>(k);
      len += static_cast<std::size_t>(k);
      end_ = buf + len;
    }
    return true;
  }
  Scratch& s_;
  std::unique_ptr<unsigned char[]> buf_;
  const unsigned char* cur_;  // the next byte to take
  const unsigned char* end_;  // the end of those read
  uint64_t at_ = 0;
};

// Whether the text names a symbol that begins with "@" other than the
// counters @ and @@ (or may: a character constant that holds one counts).
// Such a symbol can take other values further down, and the value pass 2
// sees on a line is not the one it has after pass 1.
bool names_at_symbol(std::string_view text) {
  const void* first = std::memchr(text.data(), '@', text.size());
  if (first == nullptr) return false;
  for (auto i = static_cast<std::size_t>(static_cast<const char*>(first) - text.data());
       i < text.size(); ++i) {
    if (text[i] != '@') continue;
    std::size_t j = i;
    while (j < text.size() && text[j] == '@') ++j;
    if (j - i > 2) return true;
    if (j < text.size()) {
      const unsigned char c = static_cast<unsigned char>(text[j]);
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '.' || c >= 0x80)
        return true;
    }
    i = j - 1;
  }
  return false;
}

// The n lowest bytes of u (2 or 4), the highest first, as the BIN file
// holds them: the first in the lowest byte of the word returned.
uint64_t big_endian(uint32_t u, int n) {
  if constexpr (std::endian::native == std::endian::little) {
    return __builtin_bswap32(u) >> (32 - 8 * n);  // one instruction and a shift
  } else {
    uint64_t w = 0;
    for (int i = 0; i < n; ++i) w |= uint64_t{(u >> (8 * (n - 1 - i))) & 0xff} << (8 * i);
    return w;
  }
}

// A scratch file patched in place, a window at a time: each window that a
// patch falls in is read, patched and written back. Patches come mostly in
// the order of their offsets.
class InPlace {
 public:
  explicit InPlace(Scratch& s) : s_(s), size_(s.position()), buf_(new unsigned char[kWindow]) {}

  // The N lowest bytes of w (lowest first) at `at`.
  template <int N>
  void patch(uint64_t at, uint64_t w) {
    if (at >= base_ && at - base_ + N <= len_) [[likely]] {
      unsigned char* to = buf_.get() + (at - base_);
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(to, &w, N);  // one store
      } else {
        for (int i = 0; i < N; ++i) to[i] = static_cast<unsigned char>(w >> (8 * i));
      }
      dirty_ = true;
      return;
    }
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(w >> (8 * i));
    for (int i = 0; i < N; ++i) {
      const uint64_t b = at + static_cast<uint64_t>(i);
      if (b < base_ || b - base_ >= len_) load(b);
      if (!ok_) return;
      buf_[b - base_] = bytes[i];
      dirty_ = true;
    }
  }
  // Whether every patch went in.
  bool finish() {
    store();
    return ok_;
  }

 private:
  void store() {
    if (dirty_ && ok_) ok_ = s_.write_at(base_, buf_.get(), len_);
    dirty_ = false;
  }
  void load(uint64_t at) {
    store();
    if (!ok_ || at >= size_) {
      ok_ = false;
      return;
    }
    base_ = at - at % kWindow;
    len_ = static_cast<std::size_t>(std::min<uint64_t>(kWindow, size_ - base_));
    if (s_.read_at(base_, buf_.get(), len_) != static_cast<int64_t>(len_)) ok_ = false;
  }

  Scratch& s_;
  uint64_t size_;
  std::unique_ptr<unsigned char[]> buf_;
  uint64_t base_ = 0;
  std::size_t len_ = 0;
  bool dirty_ = false, ok_ = true;
};

// For each length n up to 16, 16 bytes of which the first n are all ones.
struct NameMasks {
  unsigned char of[17][16];
  constexpr NameMasks() : of() {
    for (int n = 0; n <= 16; ++n)
      for (int i = 0; i < n; ++i) of[n][i] = 0xff;
  }
};
constexpr NameMasks kNameMasks{};

// The entries that the names kept operands begin with found after pass 1,
// by name and scope: the table no longer changes but for values and kinds (a
// kept assignment resolves its entry), so the entry a name finds from a
// scope stays the same. A local name's search depends only on the local
// scope, any other's only on the label block.
class Lookups {
 public:
  Lookups() : slots_(new Slot[kSlots]) {}
  // The entry `name` finds from the scope of `sym` (as Symbols::find_lab);
  // 16 bytes from name.data() on must be readable.
  int find(const Symbols& sym, std::string_view name) {
    const std::size_t n = name.size();
    if (n > 16) return sym.find_lab(name);
    const int scope = name[0] == '_' ? sym.lab_lokal : sym.lab_block + (1 << 20);
    // The name's bytes, and those behind it masked off, as two words.
    uint64_t w[2], m[2];
    std::memcpy(w, name.data(), 16);
    std::memcpy(m, kNameMasks.of[n], 16);
    w[0] &= m[0];
    w[1] &= m[1];
    const uint64_t tag = static_cast<uint64_t>(scope) << 8 | n;
    const uint64_t h = (w[0] ^ w[1] * 31 ^ tag << 20) * 0x9e3779b97f4a7c15u;
    Slot& s = slots_[h >> (64 - kBits)];
    if (s.w[0] == w[0] && s.w[1] == w[1] && s.tag == tag) return s.entry;
    s.w[0] = w[0];
    s.w[1] = w[1];
    s.tag = tag;
    s.entry = sym.find_lab(name);
    return s.entry;
  }

 private:
  struct Slot {
    uint64_t w[2] = {};
    uint64_t tag = ~uint64_t{0};  // the scope and the length; none at first
    int entry = -1;
  };
  // 8192 slots (256 KiB), more than the table has entries: with 1024, the
  // labels workload, whose names are many, took 1.2 % more instructions
  // (1574 a line against 1555), the others the same.
  static constexpr int kBits = 13;
  static constexpr std::size_t kSlots = std::size_t{1} << kBits;
  std::unique_ptr<Slot[]> slots_;
};

// The length of the name the text begins with, as the evaluator reads
// names (0: none).
std::size_t name_length(const char* text) {
  if (!buchst(static_cast<unsigned char>(text[0]))) return 0;
  std::size_t n = 1;
  while (buchzahl(static_cast<unsigned char>(text[n]))) ++n;
  return n;
}

}  // namespace

void Ahead::reset() {
  ctx_.writing = 0;
  ctx_.can_keep = ctx_.keeping = ctx_.deferred = 0;
  ctx_.filled_ahead = 0;
  ex_.suspended.set = false;
  lst_.reset();
  bin_.reset();
  notes_.reset();
  operands_ = assignments_ = 0;
  last_lst_ = last_bin_ = 0;
  taken_ = false;
  lst_patched_ = bin_patched_ = true;
}

bool Ahead::start(bool allowed, const std::string& list, const std::string& bin) {
  reset();
  if (!allowed) return false;
  lst_ = ctx_.fs.open_scratch(list);
  if (lst_) bin_ = ctx_.fs.open_scratch(bin);
  if (!bin_) {
    lst_.reset();
    return false;
  }
  notes_ = ctx_.fs.open_scratch(bin);  // without it, nothing is kept
  ctx_.writing = 1;
  ctx_.can_keep = notes_ ? 1 : 0;
  return true;
}

// The whole note at p, which has room for kNoteRoom bytes: the head, the
// parts its flags call for, an assignment's name, and the text with its NUL.
// Returns the end of what was written, or null when the note cannot be made
// (writing ahead is then given up).
[[gnu::always_inline]] inline unsigned char* Ahead::compose(unsigned char* p, int flags,
                                                            std::string_view name, int kind,
                                                            std::string_view text, int32_t at,
                                                            int32_t at_at, uint64_t bin_end,
                                                            uint64_t lst_end) {
  const Suspension& s = ex_.suspended;
  const bool suspended = s.set && (s.top | s.nv) != 0;
  ex_.suspended.set = false;
  if (suspended) [[unlikely]] {
    // The evaluation stopped within the text: the note holds the rest.
    if (s.rest < text.data() || s.rest > text.data() + text.size()) return nullptr;
    text.remove_prefix(static_cast<std::size_t>(s.rest - text.data()));
    flags |= kSuspended;
  }
  if (text.size() > 255) return nullptr;
  const bool listed = (flags & kListed) != 0;
  const uint64_t bin_step = bin_end - last_bin_;
  const uint64_t lst_step = listed ? lst_end - last_lst_ : 0;
  const bool wide = (bin_step | lst_step) > 0xffff;
  if (wide) flags |= kWide;
  // The text first, where it goes: a short one is looked at for "@" there,
  // sixteen bytes at a time, with the bytes past it zero (its NUL among
  // them). Nothing is taken before it passes.
  unsigned char* const q = p + kHead + (wide ? 16 : 0) +
                           (suspended ? std::size_t{2} + static_cast<std::size_t>(s.top) +
                                            std::size_t{4} * static_cast<std::size_t>(s.nv)
                                      : 0) +
                           name.size();
  if (text.size() <= kShort) [[likely]] {
    std::memset(q, 0, kShort + 16);
    OutStream::copy(q, text.data(), text.size());
    if ((chunk::Bytes::load(q).eq('@') | chunk::Bytes::load(q + 16).eq('@')).bits() != 0 &&
        names_at_symbol(text))
      return nullptr;
  } else {
    if (names_at_symbol(text)) return nullptr;
    std::memcpy(q, text.data(), text.size());
    q[text.size()] = 0;
  }
  p[0] = static_cast<unsigned char>(flags);
  p[1] = static_cast<unsigned char>(text.size());
  p[2] = static_cast<unsigned char>(name.size());
  p[3] = static_cast<unsigned char>(kind);
  store<uint16_t>(p + 4, static_cast<uint16_t>(bin_step));
  store<uint16_t>(p + 6, static_cast<uint16_t>(lst_step));
  store<int32_t>(p + 8, at);
  store<int32_t>(p + 12, at_at);
  store<uint16_t>(p + 16, static_cast<uint16_t>(sym_.lab_block));
  store<uint16_t>(p + 18, static_cast<uint16_t>(sym_.lab_lokal));
  p += kHead;
  last_bin_ = bin_end;
  if (listed) last_lst_ = lst_end;
  if (wide) [[unlikely]] {
    store<uint64_t>(p, last_bin_);
    store<uint64_t>(p + 8, last_lst_);
    p += 16;
  }
  if (suspended) [[unlikely]] {
    *p++ = static_cast<unsigned char>(s.top);
    std::memcpy(p, s.ops + 1, static_cast<std::size_t>(s.top));
    p += s.top;
    *p++ = static_cast<unsigned char>(s.nv);
    std::memcpy(p, s.vals, 4 * static_cast<std::size_t>(s.nv));
  }
  if (!name.empty()) std::memcpy(q - name.size(), name.data(), name.size());
  return q + text.size() + 1;
}

// A note built where the notes' buffer takes it, or else apart and then
// written; false when it cannot be made.
[[gnu::always_inline]] inline bool Ahead::put_note(int flags, std::string_view name, int kind,
                                                   std::string_view text, int32_t at, int32_t at_at,
                                                   uint64_t bin_end, uint64_t lst_end) {
  if (unsigned char* p = notes_->reserve(kNoteRoom)) [[likely]] {
    unsigned char* const end = compose(p, flags, name, kind, text, at, at_at, bin_end, lst_end);
    if (end == nullptr) return false;
    notes_->commit(end);
    return true;
  }
  return put_note_apart(flags, name, kind, text, at, at_at, bin_end, lst_end);
}

// put_note where the buffer has no room for a whole note.
bool Ahead::put_note_apart(int flags, std::string_view name, int kind, std::string_view text,
                           int32_t at, int32_t at_at, uint64_t bin_end, uint64_t lst_end) {
  unsigned char apart[kNoteRoom];
  unsigned char* const end = compose(apart, flags, name, kind, text, at, at_at, bin_end, lst_end);
  if (end == nullptr) return false;
  notes_->write(reinterpret_cast<const char*>(apart), static_cast<std::size_t>(end - apart));
  return true;
}

void Ahead::defer(Kept form, std::string_view text, int32_t at, int32_t at_at) {
  ctx_.deferred = 0;
  if (!ctx_.writing) return;
  const int flags = static_cast<int>(form) | (listing_.list_level >= 0 ? kListed : 0);
  if (!put_note(flags, {}, 0, text, at, at_at, bin_->position(), lst_->position()))
    return ctx_.give_up_ahead();
  ++operands_;
}

// The words of the instruction come at the start of a list line: its header
// (20 bytes) and a field of five bytes for each word.
void Ahead::defer_instruction(std::string_view text, int word, bool bit15) {
  ctx_.deferred = 0;
  if (!ctx_.writing) return;
  if (listing_.line_sp != 0) return ctx_.give_up_ahead();
  const auto w = static_cast<uint64_t>(word);
  const int flags = static_cast<int>(Kept::Instruction) | (listing_.list_level >= 0 ? kListed : 0) |
                    (bit15 ? kBit15 : 0);
  if (!put_note(flags, {}, 0, text, sym_.lab_wert[kAt], sym_.lab_wert[kAtAt],
                bin_->position() + 2 * w + 2, lst_->position() + 20 + 5 * w + 5))
    return ctx_.give_up_ahead();
  ++operands_;
}

void Ahead::defer_assignment(std::string_view name, int kind, std::string_view text) {
  ctx_.deferred = 0;
  if (!ctx_.writing) return;
  if (names_at_symbol(name) || name.size() > 255) return ctx_.give_up_ahead();
  if (!put_note(static_cast<int>(Kept::Assignment), name, kind, text, sym_.lab_wert[kAt],
                sym_.lab_wert[kAtAt], last_bin_, last_lst_))
    return ctx_.give_up_ahead();
  ++assignments_;
}

bool Ahead::complete(bool settled) {
  ctx_.can_keep = ctx_.keeping = 0;
  if (!ctx_.writing || ctx_.pass2 || !settled || !lst_->settle() || !bin_->settle()) return false;
  return operands_ + assignments_ == 0 || notes_->settle();
}

bool Ahead::resolve(Symbols& sym) {
  if (operands_ + assignments_ == 0) return true;
  const int block = sym.lab_block, local = sym.lab_lokal;
  const int32_t at = sym.lab_wert[kAt], at_at = sym.lab_wert[kAtAt];
  const Context::Fault fault = ctx_.fault;
  // The entries that kept assignments gave values, as pass 1 left them.
  std::unique_ptr<Undo[]> undo(new Undo[assignments_ + 1]);
  uint64_t undone = 0;
  ctx_.trial = true;
  bool ok;
  try {
    ok = resolve_notes(sym, undo, undone);
  } catch (const Trial&) {
    ok = false;
  }
  ctx_.trial = false;
  if (!ok)
    while (undone > 0) {
      const Undo& u = undo[--undone];
      sym.set_entry(u.entry, u.value, u.kind);
    }
  ctx_.fault = fault;
  sym.lab_block = block;
  sym.lab_lokal = local;
  sym.lab_wert[kAt] = at;
  sym.lab_wert[kAtAt] = at_at;
  notes_.reset();
  return ok;
}

// Each note evaluated with the scope and the counters of its line, as pass 2
// evaluates it; the code of each operand is patched into the scratch files.
bool Ahead::resolve_notes(Symbols& sym, std::unique_ptr<Undo[]>& undo, uint64_t& undone) {
  // The code goes straight into the scratch files: where an evaluation
  // stops, pass 2 runs in full and they are not used.
  InPlace to_lst(*lst_), to_bin(*bin_);
  RecordsIn in(*notes_);
  char name[256 + 1] = {};
  Suspension suspension;
  Lookups lookups;
  uint64_t bin_end = 0, lst_end = 0;
  const uint64_t notes = operands_ + assignments_;
  for (uint64_t i = 0; i < notes; ++i) {
    const unsigned char* h = in.take(kHead);
    if (h == nullptr) return false;
    const int flags = h[0];
    const std::size_t size = h[1], name_size = h[2];
    const int kind = h[3];
    const auto form = static_cast<Kept>(flags & kFormBits);
    bin_end += load<uint16_t>(h + 4);
    lst_end += load<uint16_t>(h + 6);
    // An assignment may have moved the local scope since.
    sym.lab_wert[kAt] = load<int32_t>(h + 8);
    sym.lab_wert[kAtAt] = load<int32_t>(h + 12);
    sym.lab_block = load<uint16_t>(h + 16);
    sym.lab_lokal = load<uint16_t>(h + 18);
    if ((flags & kWide) != 0) [[unlikely]] {
      const unsigned char* p = in.take(16);
      if (p == nullptr) return false;
      bin_end = load<uint64_t>(p);
      lst_end = load<uint64_t>(p + 8);
    }
    suspension.set = (flags & kSuspended) != 0;
    if (suspension.set) {
      const unsigned char* p = in.take(1);
      if (p == nullptr || *p > kEvalStack) return false;
      suspension.top = *p;
      if ((p = in.take(static_cast<std::size_t>(suspension.top) + 1)) == nullptr) return false;
      std::memcpy(suspension.ops + 1, p, static_cast<std::size_t>(suspension.top));
      suspension.nv = p[suspension.top];
      if (suspension.nv > kEvalStack) return false;
      if ((p = in.take(4 * static_cast<std::size_t>(suspension.nv))) == nullptr) return false;
      std::memcpy(suspension.vals, p, 4 * static_cast<std::size_t>(suspension.nv));
    }
    if (form == Kept::Assignment) {
      const unsigned char* p = in.take(name_size);
      if (p == nullptr) return false;
      std::memcpy(name, p, name_size);
    }
    // The text, evaluated in the window, which has room behind its end
    // for the reads of a few bytes at a time (16 from any name on).
    const unsigned char* t = in.take(size + 1);
    if (t == nullptr || t[size] != 0) return false;
    const char* const text = reinterpret_cast<const char*>(t);

    // As the evaluator takes an operand that begins with a name (as the text
    // of a suspended one always does): its entry's value when resolved, and
    // then the rest, or the stacked evaluation gone on behind it.
    int32_t value = 0;
    int r;
    const std::size_t n = name_length(text);
    const int entry = n != 0 ? lookups.find(sym, std::string_view(text, n)) : -1;
    if (n == 0) {
      r = suspension.set ? ex_.resume(suspension, text, value) : ex_.get_w(text, value);
    } else if (entry < 0 || sym.lab_guelt[entry] <= 0) {
      r = 0;
    } else if (suspension.set) {
      r = ex_.resume_after(suspension, text + n, sym.lab_wert[entry], value);
    } else if (text[n] != 0) {
      r = ex_.get_w_after(text + n, sym.lab_wert[entry], value);
    } else {
      // The name alone: get_w_after's answer, with the size class worked
      // out only for the forms that check it.
      value = sym.lab_wert[entry];
      r = form == Kept::Byte || form == Kept::Word ? size_class(value) : 1;
    }
    if (form == Kept::Assignment) {
      if (kind < kLocal || kind > kGlobal) return false;
      const std::string_view assigned(name, name_size);
      const int slot = sym.find_lab(assigned);
      if (slot < 0) return false;
      undo[undone++] = {slot, sym.lab_wert[slot], sym.lab_guelt[slot]};
      sym.ins_lab(assigned, value, r != 0 ? kind : -kind);
      continue;
    }
    if (r == 0) return false;  // site 57
    auto u = static_cast<uint32_t>(value);
    switch (form) {
      case Kept::Instruction:
      case Kept::Branch:
        if (u > 0x7fffu) return false;  // sites 69 and 40
        if (form == Kept::Branch || (flags & kBit15) != 0) u += 0x8000u;
        break;
      case Kept::Byte:
        if (r != 1) return false;  // sites 47 and 49
        break;
      case Kept::Word:
        if (r > 2) return false;  // site 50
        break;
      case Kept::Long:
      case Kept::Assignment: break;
    }
    // The code where the placeholder stands. The words of an instruction
    // whose first two operands trade places come in the other order, which
    // at most brings a window back once more.
    const bool listed = (flags & kListed) != 0;
    switch (form) {
      case Kept::Byte:
        to_bin.patch<1>(bin_end - 1, static_cast<uint64_t>(u & 0xff));
        if (listed) to_lst.patch<2>(lst_end - 3, hex_word<1>(u));
        break;
      case Kept::Long:
        to_bin.patch<4>(bin_end - 4, big_endian(u, 4));
        if (listed) to_lst.patch<8>(lst_end - 9, hex_word<4>(u));
        break;
      default:
        to_bin.patch<2>(bin_end - 2, big_endian(u, 2));
        if (listed) to_lst.patch<4>(lst_end - 5, hex_word<2>(u));
        break;
    }
  }
  lst_patched_ = to_lst.finish();
  bin_patched_ = to_bin.finish();
  return true;
}

void Ahead::copy_into(std::unique_ptr<OutStream>& lst, const std::string& list,
                      std::unique_ptr<OutStream>& bin, const std::string& bin_name) {
  taken_ = true;
  place(lst, list, *lst_, lst_patched_);
  place(bin, bin_name, *bin_, bin_patched_);
  lst_.reset();
  bin_.reset();
}

// The output made of its scratch file: the file itself where the medium
// takes it, else a copy. A scratch file whose patches did not all go in
// leaves its output short, as one that cannot be read back.
void Ahead::place(std::unique_ptr<OutStream>& out, const std::string& name, Scratch& s, bool ok) {
  if (!ok) return out->fail();
  if (ctx_.fs.adopt(name, out, s)) return;
  if (!s.copy_to(*out)) out->fail();
}

}  // namespace orvik
