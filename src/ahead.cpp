// Reading the source once: the scratch files of writing ahead, the notes of
// the operands kept for after pass 1, their evaluation, and the copy that
// patches their code in.
#include "ahead.hpp"

#include <algorithm>
#include <cstring>

namespace orvik {

namespace {

// The notes and the edits are numbers of seven bits a byte (the high bit set
// on all but the last) and runs of bytes. A flag byte begins each note:
constexpr int kFormBits = 7;    // the form (Kept)
constexpr int kListed = 8;      // its code is in the list file (not within nolist)
constexpr int kSameScope = 16;  // label block and local scope as the last note's
constexpr int kBit15 = 32;      // an instruction's word with bit 15 added

constexpr std::size_t kWindow = 65536;  // bytes read back at a time

// A scratch file read from its start, a window at a time.
class NotesIn {
 public:
  explicit NotesIn(Scratch& s) : s_(s), buf_(new unsigned char[kWindow]) {}
  int get() {
    if (pos_ == len_ && !refill()) return -1;
    return buf_[pos_++];
  }
  bool number(uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const int c = get();
      if (c < 0) return false;
      v |= uint64_t{static_cast<unsigned>(c) & 0x7fu} << shift;
      if ((c & 0x80) == 0) return true;
    }
    return false;
  }
  // A count and that many bytes (at most `most`).
  bool text(std::string& to, std::size_t most) {
    uint64_t n;
    if (!number(n) || n > most) return false;
    to.resize(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < to.size();) {
      if (pos_ == len_ && !refill()) return false;
      const std::size_t k = std::min(to.size() - i, len_ - pos_);
      std::memcpy(to.data() + i, buf_.get() + pos_, k);
      pos_ += k;
      i += k;
    }
    return true;
  }

 private:
  bool refill() {
    const int64_t n = s_.read_at(at_, buf_.get(), kWindow);
    if (n <= 0) return false;
    at_ += static_cast<uint64_t>(n);
    pos_ = 0;
    len_ = static_cast<std::size_t>(n);
    return true;
  }
  Scratch& s_;
  std::unique_ptr<unsigned char[]> buf_;
  std::size_t pos_ = 0, len_ = 0;
  uint64_t at_ = 0;
};

uint64_t zigzag(int64_t v) {
  return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}
int64_t unzigzag(uint64_t u) { return static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1); }

// Whether the text names a symbol that begins with "@" other than the
// counters @ and @@ (or may: a character constant that holds one counts).
// Such a symbol can take other values further down, and the value pass 2
// sees on a line is not the one it has after pass 1.
bool names_at_symbol(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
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

// The bytes of the code of a kept operand: how many, and for the list file
// how many hex digits.
int code_bytes(Kept form) {
  switch (form) {
    case Kept::Byte: return 1;
    case Kept::Long: return 4;
    default: return 2;
  }
}

// An output made from its scratch file, a window at a time, with bytes
// patched in on the way. Patches come in the order of their offsets.
class Patcher {
 public:
  Patcher(Scratch& from, OutStream& to)
      : from_(from), to_(to), size_(from.position()), buf_(new unsigned char[kWindow]) {}

  void patch(uint64_t at, const unsigned char* bytes, int n) {
    for (int i = 0; i < n; ++i)
      if (reach(at + static_cast<uint64_t>(i)))
        buf_[at + static_cast<uint64_t>(i) - base_] = bytes[i];
  }
  // The rest of the scratch file; false when it could not all be read back.
  bool finish() {
    while (ok_ && reach(base_ + len_)) {
    }
    if (len_ > 0) to_.write(reinterpret_cast<const char*>(buf_.get()), len_);
    len_ = 0;
    return ok_;
  }

 private:
  // Whether the window holds byte `at` (read up to it, writing out the
  // windows before it).
  bool reach(uint64_t at) {
    while (at >= base_ + len_) {
      if (!ok_) return false;
      if (len_ > 0) to_.write(reinterpret_cast<const char*>(buf_.get()), len_);
      base_ += len_;
      len_ = 0;
      if (base_ >= size_) return false;
      const int64_t n =
          from_.read_at(base_, buf_.get(), std::min<uint64_t>(kWindow, size_ - base_));
      if (n <= 0) {
        ok_ = false;
        return false;
      }
      len_ = static_cast<std::size_t>(n);
    }
    return true;
  }

  Scratch& from_;
  OutStream& to_;
  uint64_t size_;
  std::unique_ptr<unsigned char[]> buf_;
  uint64_t base_ = 0;
  std::size_t len_ = 0;
  bool ok_ = true;
};

}  // namespace

void Ahead::reset() {
  ctx_.writing = 0;
  ctx_.can_keep = ctx_.keeping = ctx_.deferred = 0;
  ctx_.filled_ahead = 0;
  lst_.reset();
  bin_.reset();
  notes_.reset();
  edits_.reset();
  operands_ = assignments_ = 0;
  last_lst_ = last_bin_ = 0;
  last_block_ = last_local_ = -1;
  last_at_ = last_at_at_ = 0;
  held_ = 0;
  taken_ = false;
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
  spill_ = bin;
  notes_ = ctx_.fs.open_scratch(bin);  // without it, nothing is kept
  ctx_.writing = 1;
  ctx_.can_keep = notes_ ? 1 : 0;
  return true;
}

void Ahead::put_number(uint64_t v) {
  while (v >= 0x80) {
    notes_->put(static_cast<int>(v & 0x7f) | 0x80);
    v >>= 7;
  }
  notes_->put(static_cast<int>(v));
}

// The scope when it is not the last note's, and the counters against the
// last note's.
void Ahead::put_scope(int32_t at, int32_t at_at, int flags) {
  if ((flags & kSameScope) == 0) {
    put_number(static_cast<uint32_t>(sym_.lab_block));
    put_number(static_cast<uint32_t>(sym_.lab_lokal));
    last_block_ = sym_.lab_block;
    last_local_ = sym_.lab_lokal;
  }
  put_number(zigzag(int64_t{at} - last_at_));
  put_number(zigzag(int64_t{at_at} - last_at_at_));
  last_at_ = at;
  last_at_at_ = at_at;
}

void Ahead::defer(Kept form, std::string_view text, int32_t at, int32_t at_at, uint32_t bits) {
  if (!ctx_.writing) return;
  if (names_at_symbol(text)) return ctx_.give_up_ahead();
  const bool listed = listing_.list_level >= 0;
  const bool same = sym_.lab_block == last_block_ && sym_.lab_lokal == last_local_;
  const int flags = static_cast<int>(form) | (listed ? kListed : 0) | (same ? kSameScope : 0) |
                    (bits != 0 ? kBit15 : 0);
  notes_->put(flags);
  const uint64_t bin_end = bin_->position();
  put_number(bin_end - last_bin_);
  last_bin_ = bin_end;
  if (listed) {
    const uint64_t lst_end = lst_->position();
    put_number(lst_end - last_lst_);
    last_lst_ = lst_end;
  }
  put_scope(at, at_at, flags);
  put_number(text.size());
  notes_->write(text.data(), text.size());
  ++operands_;
}

void Ahead::defer_assignment(std::string_view name, int kind, std::string_view text) {
  ctx_.deferred = 0;
  if (!ctx_.writing) return;
  if (names_at_symbol(text) || names_at_symbol(name)) return ctx_.give_up_ahead();
  const bool same = sym_.lab_block == last_block_ && sym_.lab_lokal == last_local_;
  const int flags = static_cast<int>(Kept::Assignment) | (same ? kSameScope : 0);
  notes_->put(flags);
  put_scope(sym_.lab_wert[kAt], sym_.lab_wert[kAtAt], flags);
  notes_->put(kind);
  put_number(name.size());
  notes_->write(name.data(), name.size());
  put_number(text.size());
  notes_->write(text.data(), text.size());
  ++assignments_;
}

void Ahead::hold(int k, std::string_view text) {
  ctx_.deferred = 0;
  held_ |= 1u << k;
  held_text_[k].assign(text.data(), text.size());
}

bool Ahead::complete(bool settled) {
  ctx_.can_keep = ctx_.keeping = 0;
  if (!ctx_.writing || ctx_.pass2 || !settled || !lst_->settle() || !bin_->settle()) return false;
  return operands_ + assignments_ == 0 || notes_->settle();
}

bool Ahead::resolve(Expr& ex, Symbols& sym) {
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
    ok = resolve_notes(ex, sym, undo, undone);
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
  if (!ok) edits_.reset();
  return ok && edits_->settle();
}

// Each note evaluated with the scope and the counters of its line; the code
// of each operand goes into the edits: its flags, where its code begins in
// each file against the last one, and its value.
bool Ahead::resolve_notes(Expr& ex, Symbols& sym, std::unique_ptr<Undo[]>& undo, uint64_t& undone) {
  edits_ = ctx_.fs.open_scratch(spill_);
  if (!edits_) return false;
  OutStream& out = *edits_;
  auto put = [&out](uint64_t v) {
    while (v >= 0x80) {
      out.put(static_cast<int>(v & 0x7f) | 0x80);
      v >>= 7;
    }
    out.put(static_cast<int>(v));
  };
  NotesIn in(*notes_);
  std::string text, name;
  text.reserve(256);
  uint64_t bin_end = 0, lst_end = 0, bin_code = 0, lst_code = 0;
  int64_t note_at = 0, note_at_at = 0;
  int block = sym.lab_block, local = sym.lab_lokal;
  for (uint64_t i = 0; i < operands_ + assignments_; ++i) {
    const int flags = in.get();
    if (flags < 0) return false;
    const auto form = static_cast<Kept>(flags & kFormBits);
    const bool listed = (flags & kListed) != 0;
    uint64_t v;
    if (form != Kept::Assignment) {
      if (!in.number(v)) return false;
      bin_end += v;
      if (listed) {
        if (!in.number(v)) return false;
        lst_end += v;
      }
    }
    if ((flags & kSameScope) == 0) {
      uint64_t b, l;
      if (!in.number(b) || !in.number(l) || b >= Symbols::kSlots * 2u || l >= Symbols::kSlots * 2u)
        return false;
      block = static_cast<int>(b);
      local = static_cast<int>(l);
    }
    // An assignment may have moved the local scope since.
    sym.lab_block = block;
    sym.lab_lokal = local;
    if (!in.number(v)) return false;
    note_at += unzigzag(v);
    if (!in.number(v)) return false;
    note_at_at += unzigzag(v);
    sym.lab_wert[kAt] = static_cast<int32_t>(note_at);
    sym.lab_wert[kAtAt] = static_cast<int32_t>(note_at_at);
    int kind = 0;
    if (form == Kept::Assignment) {
      kind = in.get();
      if (kind < kLocal || kind > kGlobal || !in.text(name, std::size_t{1} << 20)) return false;
    }
    if (!in.text(text, std::size_t{1} << 20)) return false;

    // As pass 2 evaluates the line.
    int32_t value = 0;
    const int size = ex.get_w(text.c_str(), value);
    if (form == Kept::Assignment) {
      const int entry = sym.find_lab(name);
      if (entry < 0) return false;
      undo[undone++] = {entry, sym.lab_wert[entry], sym.lab_guelt[entry]};
      sym.ins_lab(name, value, size != 0 ? kind : -kind);
      continue;
    }
    if (size == 0) return false;  // site 57
    auto u = static_cast<uint32_t>(value);
    switch (form) {
      case Kept::Instruction:
      case Kept::Branch:
        if (u > 0x7fffu) return false;  // sites 69 and 40
        if (form == Kept::Branch || (flags & kBit15) != 0) u += 0x8000u;
        break;
      case Kept::Byte:
        if (size != 1) return false;  // sites 47 and 49
        break;
      case Kept::Word:
        if (size > 2) return false;  // site 50
        break;
      case Kept::Long:
      case Kept::Assignment: break;
    }
    const int bytes = code_bytes(form);
    const uint64_t bin_at = bin_end - static_cast<uint64_t>(bytes);
    out.put(flags & (kFormBits | kListed));
    put(bin_at - bin_code);
    bin_code = bin_at;
    if (listed) {
      const uint64_t lst_at = lst_end - static_cast<uint64_t>(2 * bytes + 1);
      put(lst_at - lst_code);
      lst_code = lst_at;
    }
    put(u);
  }
  return true;
}

void Ahead::copy_into(OutStream& lst, OutStream& bin) {
  taken_ = true;
  if (operands_ == 0) {
    if (!lst_->copy_to(lst)) lst.fail();
    if (!bin_->copy_to(bin)) bin.fail();
  } else {
    Patcher to_lst(*lst_, lst), to_bin(*bin_, bin);
    NotesIn in(*edits_);
    uint64_t bin_at = 0, lst_at = 0;
    bool ok = true;
    for (uint64_t i = 0; ok && i < operands_; ++i) {
      const int flags = in.get();
      uint64_t v, u;
      ok = flags >= 0 && in.number(v);
      bin_at += v;
      if (ok && (flags & kListed) != 0) {
        ok = in.number(v);
        lst_at += v;
      }
      ok = ok && in.number(u);
      if (!ok) break;
      const auto form = static_cast<Kept>(flags & kFormBits);
      const int bytes = code_bytes(form);
      const auto w = static_cast<uint32_t>(u);
      unsigned char code[4], digits[8];
      for (int k = 0; k < bytes; ++k)
        code[k] = static_cast<unsigned char>(w >> (8 * (bytes - 1 - k)));
      to_bin.patch(bin_at, code, bytes);
      if ((flags & kListed) != 0) {
        const uint64_t hex = bytes == 1   ? hex_word<1>(w)
                             : bytes == 2 ? hex_word<2>(w)
                                          : hex_word<4>(w);
        for (int k = 0; k < 2 * bytes; ++k) digits[k] = static_cast<unsigned char>(hex >> (8 * k));
        to_lst.patch(lst_at, digits, 2 * bytes);
      }
    }
    if (!to_lst.finish() || !ok) lst.fail();
    if (!to_bin.finish() || !ok) bin.fail();
  }
  lst_.reset();
  bin_.reset();
  edits_.reset();
}

}  // namespace orvik
