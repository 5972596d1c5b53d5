// Definitions and lookups in the symbol table, and the index that makes the
// lookups fast.
#include "symbols.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace orvik {

namespace {

// The four classes of names, by their first character; None for the empty
// name, which no definition of the assembler makes.
enum class NameClass { None, Local, Dot, At, Ordinary };

NameClass class_of(std::string_view name) {
  if (name.empty()) return NameClass::None;
  switch (name[0]) {
    case '_': return NameClass::Local;
    case '.': return NameClass::Dot;
    case '@': return NameClass::At;
    default: return NameClass::Ordinary;
  }
}

// Neither local ("_"), dot (".") nor at-name ("@"): defining one moves the
// local scope.
bool ordinary(std::string_view name) { return class_of(name) == NameClass::Ordinary; }

// The kinds that the assembler's definitions give to a name of class c: the
// index relies on them (a local name is always local, an at-name always
// kAtName, a dot or ordinary name block or global).
bool usual_kind(NameClass c, int kind) {
  switch (c) {
    case NameClass::Local: return resolved(kind) == kLocal;
    case NameClass::At: return kind == kAtName;
    case NameClass::Dot:
    case NameClass::Ordinary: return resolved(kind) == kBlock || resolved(kind) == kGlobal;
    case NameClass::None: break;
  }
  return false;
}

uint64_t load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
uint32_t load4(const char* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// A name as the index files it: a hash that reads the name a word at a time
// (eight bytes, or for the rest and for short names its first and last four
// bytes, which overlap, or its first, middle and last byte), and the key
// that its slot holds. For a name of at most eight bytes the key is those
// last bytes read, which with the length are the whole name; for a longer
// one it is the whole last product, and the name itself is compared. The
// hash is the high half of the last product: every bit of the name reaches
// its highest bits, which choose the slot, with no step after the product
// for a lookup to wait for. A short name takes one product, of its key
// alone: the few names whose keys agree ("ab" and "abb") begin their search
// at the same slot, and one of them passes the other.
struct NameKey {
  uint32_t hash;
  uint64_t key;
  uint32_t length;  // the length code of its slot (length_code)
};

// A slot's length code: 1 + the length of a name of at most eight bytes, or
// kLongName; 0 marks a free slot.
constexpr uint32_t kLongName = 10;
constexpr uint32_t length_code(std::size_t n) {
  return n <= 8 ? static_cast<uint32_t>(n) + 1 : kLongName;
}

constexpr uint64_t kMul = 0x9e3779b97f4a7c15u;

// The last bytes of a name as name_key reads them (n of them, at most eight).
[[gnu::always_inline]] inline uint64_t tail_word(const char* p, std::size_t n) {
  const auto byte = [p](std::size_t i) { return uint64_t{static_cast<unsigned char>(p[i])}; };
  if (n >= 4) [[likely]]
    return load4(p) | uint64_t{load4(p + n - 4)} << 32;
  if (n > 0) return byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16;
  return 0;
}

// name_key for a name of one to eight bytes.
[[gnu::always_inline]] inline NameKey short_key(const char* p, std::size_t n) {
  const uint64_t tail = tail_word(p, n);
  const uint64_t h = tail * kMul;
  return {static_cast<uint32_t>(h >> 32), tail, length_code(n)};
}

[[gnu::always_inline]] inline NameKey name_key(std::string_view s) {
  const char* p = s.data();
  const std::size_t size = s.size();
  if (size - 1 < 8) return short_key(p, size);
  std::size_t n = size;
  uint64_t h = n * kMul;
  for (; n > 8; p += 8, n -= 8) h = (h ^ load8(p)) * kMul;
  h = (h ^ tail_word(p, n)) * kMul;
  return {static_cast<uint32_t>(h >> 32), h, length_code(size)};
}

uint32_t hash_key(int name, int scope) {
  uint32_t h =
      static_cast<uint32_t>(name) * 0x9e3779b1u ^ static_cast<uint32_t>(scope) * 0x85ebca77u;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  return h;
}

}  // namespace

// The index over the entries.
//
// Every entry is numbered by the scopes it lies in: its local scope (how many
// ordinary names and separators stand before it, the entries that end a local
// search) and its label block (how many separators stand before it). The
// entries from a start position up to the end of its local scope or block are
// then exactly those from the start on with the start's number, so a search
// becomes "the first entry from the start on under the key (name, number)".
// Each key holds the entries of one name and one scope as a chain in index
// order: local names under their local scope, block symbols (kBlock, resolved
// or not) under their label block. The global entries of a name (kGlobal,
// resolved or not, and kAtName)
// form one chain per name, lowest index first.
//
// All of this rests on the kinds that definitions give (usual_kind), under
// which the entries that end a scope never change. A definition outside them
// switches the index off until the table is set up again, and every lookup
// then takes the plain searches; so does a table whose entry count the index
// has not seen (a definition that stopped halfway).
//
// Entry indices and scope numbers stay below kSlots and name numbers up to
// the slots of names, so they are held in 16 bits, and a zero key slot is a
// free one: the index is made zeroed and is small enough to be made with
// every table.
//
// Each name keeps the answer it gave last, with the start position of the
// search (lab_lokal for a local name, lab_block for the others). The answer
// for a name and a start changes only when an entry of that name is made or
// changes chains, which clears it, or with a new table. This stands where a
// cache of recent lookups stood; it saves 0.9, 1.1, 0.6 and 0.6 % of the
// instructions on the four bench workloads, and RecentLookups in
// lookup_cache_test.cpp proves its answers those of the plain searches.
//
// A name is numbered by its slot in the hash table of names, and the slot
// holds all that a lookup reads: the key of the name, and the answer it gave
// last with that entry's value and whether its kind is resolved, in 16
// bytes; what only the searches and definitions read (its lowest global
// entry, where it is stored) lies in arrays of its own. A lookup that is
// answered again reads one line; with the answer in a table of its own, and
// the value and kind read from the entry, it read three, each after the one
// before, and in a source that refers to thousands of labels at random each
// of them missed the first-level cache. The value and kind of an entry
// change only through ins_lab, which brings them up to date in the slot that
// answers with the entry, but for the two location counters, which the
// emitters advance: theirs are read from the entries.
//
// Four slots fill a line of 64 bytes, so that the table of slots takes 128
// KiB (with slots of 32 bytes, 256). Tried without gain in time: the slots
// in buckets of four, one line each, whose keys a lookup compares at once
// (7 % fewer mispredicted branches on the labels workload under callgrind,
// but 3.7 % more instructions there and 1.5 to 1.8 % more on the others);
// twice the slots, whose fewer collisions saved 5 % of the mispredicted
// branches there, but which took more time: on that workload every lookup
// of a label is a miss of the first-level cache, and the fewer lines the
// table takes, the more of them the second level keeps.
//
// get_lab and find_lab take a short way (short_answer) for a name of one to
// eight bytes, every name of the bench workloads: the slot is found and
// checked with one comparison of the key and one of the length and the
// start together, and the function calls nothing. What it leaves (the index
// switched off, a longer name, a slot that answers for another start or for
// a location counter, whose answers hold for no start, and the references
// noted in pass 2) goes to the full way, out of line, which repeats the
// search. Against the full way for every lookup, under callgrind at 100,000
// lines, instructions per line on labels, program, expressions and
// labels-back: 1551.6, 1910.1, 5933.2, 1305.0 before; 1525.4, 1844.3,
// 5835.7, 1265.9 with the short way in get_lab (whose cost fell from about
// 85 instructions a call to about 60); 1522.9, 1843.6, 5835.7, 1265.0 with
// a short name's hash one product instead of two; 1515.1, 1840.9, 5828.8,
// 1261.5 with find_lab's short way and the hash of the key alone, without
// the length (names alike in their keys, such as "r1" and "r11", then share
// their first slot); 1513.8, 1840.9, 5825.3, 1260.4 with the four-byte reads
// on the straight path. find_lab's short way saved 3.7 instructions a line
// on labels but cost 1.4 on program, where the definitions of pass 2 and
// the kept operands mostly find the slot answering for another start (a
// global looked up last from another label block); with local names, whose
// slots answer for another start nearly always, it cost 1.9, so find_lab
// leaves them to the full way. The index's flag that it may answer is
// folded into `last`, so that a lookup compares one number. The probes
// step by pointer (by slot number, each probe multiplied by 16; in bytes,
// 0.2 instructions a line fewer on labels, with casts). GCC still saves
// three registers in get_lab: the four arguments stay live for the full
// way, and the probe loop needs six more.
class Symbols::Index {
 public:
  // Back to the empty table; after the first use only.
  void reset() {
    if (names_used_ > 0) {
      std::fill(std::begin(names_), std::end(names_), NameSlot{});
      std::fill(std::begin(keys_), std::end(keys_), KeySlot{});
    }
    last = -1;
    names_used_ = 0;
    scope_ends_ = 0;
    separators_ = 0;
  }

  // The last entry it covers, or kOff once it may no longer answer (no
  // table has that many entries, so that a lookup compares one number).
  static constexpr int kOff = -(1 << 30);
  int last = -1;
  bool exact() const { return last != kOff; }

  // find_lab for a table that the index describes, with the value of the
  // entry found and whether its kind is resolved (but for the location
  // counters, entries kAt and kAtAt, whose values the emitters change).
  [[gnu::always_inline]] int find(const Symbols& t, std::string_view name, int32_t& value,
                                  bool& resolved_kind) {
    const int id = name_id(t, name, name_key(name));
    if (id == 0) return -1;  // no entry has this name
    const bool local = name[0] == '_';
    const int p = local ? t.lab_lokal : t.lab_block;
    NameSlot& s = slot(id);
    if (s.start() != start_code(p)) [[unlikely]] {
      const int i = local ? find_local(id, p) : find_other(id, p);
      s.answer(p, i, i >= 0 ? t.lab_wert[i] : 0, i >= 0 && t.lab_guelt[i] > 0);
    }
    value = s.value;
    resolved_kind = s.resolved();
    return s.entry();
  }

  // Entry i, found by a definition, has been given a value and a kind.
  void revalue(const Symbols& t, int i) {
    if (!exact() || i > last || t.lab_last != last || name_of_[i] == 0) return;
    NameSlot& s = slot(name_of_[i]);
    if (s.start() != kNoStart && s.entry() == i) s.revalue(t.lab_wert[i], t.lab_guelt[i] > 0);
  }

  // The first slot from `from` on whose kind is kSeparator.
  int block_end(int from) const {
    if (from < 0 || from > last) return from;
    const int16_t* end = separator_at_ + separators_;
    const int16_t* s = std::lower_bound(separator_at_, end, from);
    return s != end ? *s : last + 1;
  }

  // Entry n has just been made by a definition.
  void add_entry(const Symbols& t, int n) {
    if (!exact() || n != last + 1) return stop();
    const std::string_view name = t.name(n);
    const NameClass c = class_of(name);
    if (!usual_kind(c, t.lab_guelt[n])) return stop();
    const NameKey h = name_key(name);
    int id = name_id(t, name, h);
    if (id == 0) {
      ++names_used_;
      uint32_t i = first_slot(h.hash);
      while (names_[i].length() != 0) i = (i + 1) & (kNameSlots - 1);
      id = static_cast<int>(i) + 1;
      names_[i].make(h.key, h.length);
      first_entry_[id] = static_cast<int16_t>(n);
      global_head_[id] = -1;
      global_tail_[id] = -1;
      last_key_[id] = 0;
    }
    slot(id).forget();
    name_of_[n] = static_cast<uint16_t>(id);
    local_scope_[n] = static_cast<uint16_t>(scope_ends_);
    block_nr_[n] = static_cast<uint16_t>(separators_);
    ends_local_[n] = c == NameClass::Ordinary;
    if (ends_local_[n]) ++scope_ends_;
    next_[n] = -1;
    if (c == NameClass::Local) {
      append(key(id, local_scope_[n]), n);
    } else if (resolved(t.lab_guelt[n]) == kBlock) {
      append(key(id, block_nr_[n]), n);
    } else {
      if (global_tail_[id] < 0)
        global_head_[id] = static_cast<int16_t>(n);
      else
        next_[global_tail_[id]] = static_cast<int16_t>(n);
      global_tail_[id] = static_cast<int16_t>(n);
    }
    last = n;
  }

  // Entry n has just become a separator (label_block in pass 1).
  void add_separator(const Symbols& t, int n) {
    if (!exact() || n != last + 1 || t.lab_guelt[n] != kSeparator) return stop();
    name_of_[n] = 0;
    local_scope_[n] = static_cast<uint16_t>(scope_ends_++);
    block_nr_[n] = static_cast<uint16_t>(separators_);
    separator_at_[separators_++] = static_cast<int16_t>(n);
    ends_local_[n] = true;
    last = n;
  }

  // Entry i, found by a definition, has been given a new kind (before: old).
  void rekind(const Symbols& t, int i, int old) {
    if (!exact() || i > last || t.lab_last != last) return stop();
    const int kind = t.lab_guelt[i];
    const NameClass c = class_of(t.name(i));
    if (!usual_kind(c, kind)) return stop();
    if (c != NameClass::Dot && c != NameClass::Ordinary) return;  // same chain
    const bool was_block = resolved(old) == kBlock;
    if (was_block == (resolved(kind) == kBlock)) return;
    const int id = name_of_[i];
    slot(id).forget();
    KeySlot& k = key(id, block_nr_[i]);
    k.cursor = -1;
    if (was_block) {
      unlink(k.head, k.tail, i);
      link_sorted(global_head_[id], global_tail_[id], i);
    } else {
      unlink(global_head_[id], global_tail_[id], i);
      link_sorted(k.head, k.tail, i);
    }
  }

 private:
  static constexpr int kNameBits = 13;
  static constexpr uint32_t kNameSlots = 1u << kNameBits;  // > kSlots
  // Where the search for a name begins: the highest bits of its hash.
  static uint32_t first_slot(uint32_t hash) { return hash >> (32 - kNameBits); }
  static constexpr uint32_t kKeySlots = 8192;

  // A start position as a slot holds it: the position, or kNoStart for none
  // (and for a position that the field cannot hold, which is then searched
  // every time).
  static constexpr uint32_t kStartBits = 14;
  static constexpr uint32_t kNoStart = (1u << kStartBits) - 1;
  static uint32_t start_code(int p) {
    const auto code = static_cast<uint32_t>(p);
    return code < kNoStart ? code : kNoStart;
  }
  static_assert(2 * kSlots + 2 < kNoStart, "every start of a search fits a slot");

 public:
  // A name, told apart from the others by its key and length code alone
  // when it has at most eight bytes, so that finding it reads no other line;
  // its number is 1 + the number of its slot. The word `meta` holds, from
  // its lowest bit on: the length code (4 bits; 0: slot free), whether the
  // kind of the entry found is resolved (1), 1 + that entry (13; 0: none),
  // and the start code of the search that found it (kStartBits). Every
  // set-up of the table clears the answer.
  struct NameSlot {
    uint64_t key = 0;  // as name_key gives it
    uint32_t meta = 0;
    int32_t value = 0;  // the value of the entry found

    static constexpr uint32_t kLengthMask = 15, kResolved = 16, kEntryShift = 5;
    static constexpr uint32_t kEntryMask = 0x1fff, kStartShift = 18;
    static constexpr uint32_t kAnswer = kResolved | kEntryMask << kEntryShift;

    uint32_t length() const { return meta & kLengthMask; }
    uint32_t start() const { return meta >> kStartShift; }
    int entry() const { return static_cast<int>(meta >> kEntryShift & kEntryMask) - 1; }
    bool resolved() const { return (meta & kResolved) != 0; }
    void make(uint64_t k, uint32_t length_code) {
      key = k;
      meta = length_code;
      forget();
      value = 0;
    }
    // The answer of a location counter holds for no start: the emitters
    // change its value, which is then read from the entry.
    void answer(int p, int i, int32_t v, bool resolved_kind) {
      const uint32_t start = i == kAt || i == kAtAt ? kNoStart : start_code(p);
      meta = length() | (resolved_kind ? kResolved : 0) |
             static_cast<uint32_t>(i + 1) << kEntryShift | start << kStartShift;
      value = v;
    }
    void revalue(int32_t v, bool resolved_kind) {
      meta = (meta & ~kResolved) | (resolved_kind ? kResolved : 0);
      value = v;
    }
    void forget() { meta = length() | kNoStart << kStartShift; }
  };
  static_assert(sizeof(NameSlot) == 16);
  static_assert(kSlots < static_cast<int>(NameSlot::kEntryMask), "every entry fits a slot");

  // get_lab's short way, for a name of one to eight bytes searched from p:
  // kHit with the slot whose answer holds for p, kNone when no entry has the
  // name, kOther when find must answer (the answer is for another start, or
  // for a location counter). One comparison of the slot's key and one of its
  // length and start together tell a hit.
  enum Short { kHit, kNone, kOther };
  [[gnu::always_inline]] Short short_answer(std::string_view name, int p,
                                            const NameSlot*& found) const {
    const NameKey h = short_key(name.data(), name.size());
    // In 64 bits, so that no start outside the field's range can match.
    const uint64_t want = uint64_t{static_cast<uint32_t>(p)} << NameSlot::kStartShift | h.length;
    // From the first slot on, and on from the start of the table at its end.
    const NameSlot* const end = std::end(names_);
    for (const NameSlot* s = names_ + first_slot(h.hash);; s = s + 1 != end ? s + 1 : names_) {
      const uint32_t meta = s->meta;
      if (s->key == h.key) {
        // Where the slot differs from the length and start looked for.
        const uint64_t differs = meta ^ want;
        if ((differs & ~uint64_t{NameSlot::kAnswer}) == 0) {
          found = s;
          return kHit;
        }
        if ((differs & NameSlot::kLengthMask) == 0) return kOther;
      }
      if ((meta & NameSlot::kLengthMask) == 0) return kNone;
    }
  }

 private:
  struct KeySlot {
    uint16_t id;     // the name's number; 0: slot free
    uint16_t scope;  // local scope (local names) or label block (others)
    int16_t head, tail;
    int16_t cursor;  // an entry of the chain lying before the last start
  };

  void stop() { last = kOff; }
  NameSlot& slot(int id) { return names_[id - 1]; }

  // The number of `name`, or 0 if no entry has it.
  [[gnu::always_inline]] int name_id(const Symbols& t, std::string_view name, NameKey h) const {
    for (uint32_t i = first_slot(h.hash);; i = (i + 1) & (kNameSlots - 1)) {
      const NameSlot& s = names_[i];
      if (s.length() == 0) return 0;
      if (s.key != h.key || s.length() != h.length) continue;
      const int id = static_cast<int>(i) + 1;
      if (h.length != kLongName || same_name(t, id, name)) return id;
    }
  }
  // Whether the name numbered `id` is `name`.
  bool same_name(const Symbols& t, int id, std::string_view name) const {
    const int first = first_entry_[id];
    const int at = t.lab_pa[first];
    return static_cast<std::size_t>(t.lab_pa[first + 1] - at - 1) == name.size() &&
           std::memcmp(t.lab_buf.data() + at, name.data(), name.size()) == 0;
  }

  // The entry that local name `id` denotes from lab_lokal = p on, or -1.
  int find_local(int id, int p) {
    if (p < 0 || p > last || ends_local_[p]) return -1;
    return first_from(id, local_scope_[p], p);
  }
  // The entry that another name denotes from lab_block = p on: its block
  // symbol in the label block there, else its lowest global entry, or -1.
  int find_other(int id, int p) {
    if (p >= 0 && p <= last && name_of_[p] != 0) {
      const int i = first_from(id, block_nr_[p], p);
      if (i >= 0) return i;
    }
    return global_head_[id];
  }

  // The key (id, scope), made if it is new; or null if it is not there.
  KeySlot& key(int id, int scope) { return *probe(id, scope, true); }
  // The key of a name that was made or found last comes first; a name that
  // has no key at all is told at once.
  KeySlot* probe(int id, int scope, bool make) {
    const int known = last_key_[id];
    if (known != 0 && keys_[known - 1].scope == scope) return &keys_[known - 1];
    if (known == 0 && !make) return nullptr;
    for (uint32_t i = hash_key(id, scope) & (kKeySlots - 1);; i = (i + 1) & (kKeySlots - 1)) {
      KeySlot& k = keys_[i];
      if (k.id == id && k.scope == scope) {
        last_key_[id] = static_cast<uint16_t>(i + 1);
        return &k;
      }
      if (k.id == 0) {
        if (!make) return nullptr;
        k = KeySlot{static_cast<uint16_t>(id), static_cast<uint16_t>(scope), -1, -1, -1};
        last_key_[id] = static_cast<uint16_t>(i + 1);
        return &k;
      }
    }
  }

  // The first entry from p on in the chain of (id, scope), or -1. The cursor
  // remembers the last entry passed, so that starts moving forward (the scopes
  // sweep through the table in pass 2) do not walk the chain again.
  int first_from(int id, int scope, int p) {
    KeySlot* k = probe(id, scope, false);
    if (k == nullptr) return -1;
    int e = k->cursor >= 0 && k->cursor <= p ? k->cursor : k->head;
    while (e >= 0 && e < p) {
      k->cursor = static_cast<int16_t>(e);
      e = next_[e];
    }
    return e;
  }

  void append(KeySlot& k, int n) {
    if (k.tail < 0)
      k.head = static_cast<int16_t>(n);
    else
      next_[k.tail] = static_cast<int16_t>(n);
    k.tail = static_cast<int16_t>(n);
  }
  void unlink(int16_t& head, int16_t& tail, int e) {
    if (head == e) {
      head = next_[e];
      if (tail == e) tail = -1;
      return;
    }
    int a = head;
    while (next_[a] != e) a = next_[a];
    next_[a] = next_[e];
    if (tail == e) tail = static_cast<int16_t>(a);
  }
  void link_sorted(int16_t& head, int16_t& tail, int e) {
    const int16_t e16 = static_cast<int16_t>(e);
    if (head < 0 || e < head) {
      next_[e] = head;
      head = e16;
      if (tail < 0) tail = e16;
      return;
    }
    int a = head;
    while (next_[a] >= 0 && next_[a] < e) a = next_[a];
    next_[e] = next_[a];
    next_[a] = e16;
    if (next_[e] < 0) tail = e16;
  }

  int names_used_ = 0;  // names numbered so far (1..)
  int scope_ends_ = 0;  // ordinary names and separators so far
  int separators_ = 0;

  // Per name number.
  int16_t first_entry_[kNameSlots + 1];  // where the name is stored
  int16_t global_head_[kNameSlots + 1];  // its lowest global entry, or -1
  int16_t global_tail_[kNameSlots + 1];
  uint16_t last_key_[kNameSlots + 1];  // 1 + the slot of its last key; 0: none
  // Per entry.
  uint16_t name_of_[kSlots];      // the name's number; 0 for a separator
  uint16_t local_scope_[kSlots];  // scope ends before the entry
  uint16_t block_nr_[kSlots];     // separators before the entry
  int16_t next_[kSlots];          // the next entry of its chain, or -1
  bool ends_local_[kSlots];       // a separator or an ordinary name
  int16_t separator_at_[kSlots];

  alignas(64) NameSlot names_[kNameSlots];
  KeySlot keys_[kKeySlots];
};

static_assert(Symbols::kSlots < 32767, "entries must fit the index's 16 bits");

Symbols::Symbols(Context& ctx)
    : lab_buf(kBufMark + 256, 0), ctx_(ctx), index_(std::make_unique<Index>()) {
  std::memset(lab_pa, 0, sizeof lab_pa);
  std::memset(lab_wert, 0, sizeof lab_wert);
  std::memset(lab_guelt, 0, sizeof lab_guelt);
}

Symbols::~Symbols() = default;

[[gnu::always_inline]] inline Symbols::Index* Symbols::index() const {
  Index* x = index_.get();
  return x->last == lab_last ? x : nullptr;
}

bool Symbols::indexed() const { return index() != nullptr; }

// The entry that `name` denotes here, or -1.
// The short way of get_lab (below) first, but for a local name: the
// definitions and the operands kept for after pass 1 look up a local name
// mostly from a start that its slot does not answer for.
int Symbols::find_lab(std::string_view name) const {
  const Index& x = *index_;
  if (x.last == lab_last && name.size() - 1 < 8 && name[0] != '_') {
    const Index::NameSlot* s;
    switch (x.short_answer(name, lab_block, s)) {
      case Index::kHit: return s->entry();
      case Index::kNone: return -1;
      case Index::kOther: break;
    }
  }
  return find_lab_slow(name);
}

int Symbols::find_lab_slow(std::string_view name) const {
  int32_t value;
  bool resolved_kind;
  if (Index* x = index()) return x->find(*this, name, value, resolved_kind);
  return find_lab_scan(name);
}

int Symbols::find_lab_scan(std::string_view name) const {
  if (!name.empty() && name[0] == '_') {
    for (int i = lab_lokal;; ++i) {
      const int k = resolved(kind_at(i));
      if (k == kSeparator) return -1;
      if (k == kLocal) {
        if (this->name(i) == name) return i;
      } else if (k == kBlock || k == kGlobal) {
        if (lab_buf[lab_pa[i]] != '.') return -1;
      }
    }
  }
  for (int i = lab_block; kind_at(i) != kSeparator; ++i) {
    if (resolved(lab_guelt[i]) == kBlock && this->name(i) == name) return i;
  }
  for (int i = 0; i <= lab_last; ++i) {
    const int k = lab_guelt[i];
    if ((k == kGlobal || k == kGlobalUnresolved || k == kAtName) && this->name(i) == name) return i;
  }
  return -1;
}

int Symbols::block_end_scan(int from) const {
  int i = from;
  while (kind_at(i) != kSeparator) ++i;
  return i;
}

void Symbols::ins_lab(std::string_view name, int32_t value, int kind) {
  for (std::size_t j = 1; j < name.size(); ++j)
    if (name[j] == '.') stop_at(73, 18, name, -1);
  if (!name.empty() && name[0] == '@') {
    if (kind < 0) stop_at(74, 10, name, -1);
    kind = kAtName;
  }
  int i = find_lab(name);
  if (i >= 0) {
    if (ctx_.pass2 == 0 && kind != kAtName) stop_at(75, 19, name, i);
    const int old = lab_guelt[i];
    lab_wert[i] = value;
    lab_guelt[i] = static_cast<int8_t>(kind);
    if (ordinary(name)) lab_lokal = i + 1;
    index_->rekind(*this, i, old);
    index_->revalue(*this, i);
    if (records) records->defined(i, fixed_ ? 0 : ctx_.line_nr, kind, value);
    return;
  }
  int n = lab_last + 1;
  lab_last = n;
  if (ordinary(name)) lab_lokal = n + 1;
  if (lab_pa[n] > kBufMark) stop_at(76, 23, name, -1);
  std::size_t need = static_cast<std::size_t>(lab_pa[n]) + name.size() + 1;
  if (need > lab_buf.size()) lab_buf.resize(need);  // only for over-long names
  std::memcpy(lab_buf.data() + lab_pa[n], name.data(), name.size());
  lab_buf[lab_pa[n] + name.size()] = 0;
  if (n > kMaxIndex) stop_at(77, 24, name, -1);
  lab_wert[n] = value;
  lab_guelt[n] = static_cast<int8_t>(kind);
  lab_pa[n + 1] = static_cast<int>(need);
  lab_guelt[n + 1] = kSeparator;
  index_->add_entry(*this, n);
  if (records) records->defined(n, fixed_ ? 0 : ctx_.line_nr, kind, value);
}

void Symbols::set_entry(int i, int32_t value, int kind) {
  const int old = lab_guelt[i];
  lab_wert[i] = value;
  lab_guelt[i] = static_cast<int8_t>(kind);
  index_->rekind(*this, i, old);
  index_->revalue(*this, i);
}

void Symbols::stop_at(int site, int message, std::string_view name, int entry) {
  ctx_.fault.name = std::string(name);
  ctx_.fault.entry = entry;
  ctx_.ende(site, message);
}

bool Symbols::opens_scope(std::string_view name) { return ordinary(name); }

void Symbols::ins_fixed(std::string_view name, int32_t value, int kind) {
  fixed_ = true;
  try {
    ins_lab(name, value, kind);
  } catch (...) {
    fixed_ = false;
    throw;
  }
  fixed_ = false;
}

void Symbols::note_ref(std::string_view name, int i) const {
  records->refs.push_back(
      {ctx_.line_nr, std::string(name), i, records->def_of(i), i >= 0 ? lab_wert[i] : 0, Span{}});
}

// The usual lookups (a name of at most eight bytes whose slot answers for
// the current start, or that no entry has) take the short way, which calls
// nothing; the rest goes on to get_lab_slow, the full way.
int Symbols::get_lab(std::string_view name, int32_t& value) const {
  const Index& x = *index_;
  if (x.last != lab_last || name.size() - 1 >= 8 || (records && ctx_.pass2)) [[unlikely]]
    return get_lab_slow(name, value);
  const Index::NameSlot* s;
  switch (x.short_answer(name, name[0] == '_' ? lab_lokal : lab_block, s)) {
    case Index::kHit:
      if (s->resolved()) {
        value = s->value;
        return 1;
      }
      if (s->entry() >= 0) value = s->value;
      break;
    case Index::kNone: break;
    case Index::kOther: return get_lab_slow(name, value);
  }
  ctx_.later_name();
  return 0;
}

int Symbols::get_lab_slow(std::string_view name, int32_t& value) const {
  int32_t v = 0;
  bool resolved_kind = false;
  int i;
  if (Index* x = index()) {
    i = x->find(*this, name, v, resolved_kind);
    if (i == kAt || i == kAtAt) v = lab_wert[i];
  } else {
    i = find_lab_scan(name);
    if (i >= 0) {
      v = lab_wert[i];
      resolved_kind = lab_guelt[i] > 0;  // the resolved kinds are the positive ones
    }
  }
  if (records && ctx_.pass2) [[unlikely]]
    note_ref(name, i);
  // Pass 2 could find what pass 1 does not.
  if (i < 0) {
    ctx_.later_name();
    return 0;
  }
  value = v;
  if (!resolved_kind) ctx_.later_name();
  return resolved_kind ? 1 : 0;
}

// Opens a new label block, which is also a new local scope.
void Symbols::label_block() {
  if (ctx_.pass2 == 0) {
    int n = lab_last + 1;
    lab_last = n;
    if (n > kMaxIndex) ctx_.ende(53, 24);
    lab_pa[n + 1] = lab_pa[n];
    lab_guelt[n + 1] = kSeparator;
    lab_block = n + 1;
    index_->add_separator(*this, n);
  } else {
    // The separator that the same directive made in pass 1.
    const int from = std::max(lab_lokal, lab_block);
    const Index* x = index();
    const int end = x ? x->block_end(from) : block_end_scan(from);
    lab_block = end < kSlots * 2 ? end + 1 : end;  // never runs away past the table
  }
  lab_lokal = lab_block;
}

void Symbols::setup_pass1() {
  lab_last = -1;
  lab_block = 2;
  lab_lokal = 2;
  lab_pa[0] = 0;
  lab_guelt[0] = kSeparator;
  index_->reset();
  ins_fixed("@", 0, kAtName);   // entry kAt
  ins_fixed("@@", 0, kAtName);  // entry kAtAt
}

void Symbols::setup_pass2() {
  lab_wert[kAt] = 0;
  lab_wert[kAtAt] = 0;
  lab_block = 2;
  lab_lokal = 2;
}

}  // namespace orvik
