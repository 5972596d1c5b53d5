// The symbol table: labels, assigned symbols, the location counters @ and @@
// and the separators of label blocks, with local, block and global scopes.
//
// The searches are defined as linear scans over the entries (find_lab_scan);
// find_lab gives the same answer through an index of fixed size that is kept
// up to date by every definition and every label block.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "messages.hpp"
#include "records.hpp"

namespace orvik {

// The kinds of the symbol table's entries (the values of lab_guelt). A
// definition whose value is not known yet passes its kind negated: the
// unresolved forms, which pass 2 turns into the resolved ones.
enum Kind : int8_t {
  kSeparator = 0,  // the separator of a label block; also the end marker
  kLocal = 1,      // a name that begins with "_"
  kBlock = 2,      // a label with one colon, an assignment with "="
  kGlobal = 3,     // a label with two colons, an assignment with "=="
  kAtName = 4,     // a name that begins with "@": redefinable, never unresolved
  kLocalUnresolved = -kLocal,
  kBlockUnresolved = -kBlock,
  kGlobalUnresolved = -kGlobal,
};

// A kind without its sign: the resolved form of an unresolved kind.
constexpr int resolved(int kind) { return kind < 0 ? -kind : kind; }

// The entries of the two location counters, made before pass 1: the
// emitters advance lab_wert[kAt] and lab_wert[kAtAt].
inline constexpr int kAt = 0;    // "@"
inline constexpr int kAtAt = 1;  // "@@"

class Symbols {
 public:
  static constexpr int kMaxIndex = 5000;        // entries 0..5000
  static constexpr int kBufMark = 40000;        // a new name may begin up to here
  static constexpr int kSlots = kMaxIndex + 2;  // entries and the end marker

  explicit Symbols(Context& ctx);
  ~Symbols();
  Symbols(const Symbols&) = delete;
  Symbols& operator=(const Symbols&) = delete;

  // Entry i's name (not for separators).
  std::string_view name(int i) const {
    return {lab_buf.data() + lab_pa[i], static_cast<std::size_t>(lab_pa[i + 1] - lab_pa[i] - 1)};
  }

  // The entry that `name` denotes at this point of the source, or -1.
  int find_lab(std::string_view name) const;
  // The same answer by the plain searches: the local scope from lab_lokal,
  // the label block from lab_block, then the lowest global entry.
  int find_lab_scan(std::string_view name) const;
  // Whether find_lab answers through the index (false once a definition has
  // given a kind that the assembler's own definitions never give, or one
  // stopped halfway; the plain searches answer then).
  bool indexed() const;

  // Defines `name` with a kind, or its unresolved form (a name that begins
  // with "@" is always kAtName).
  // Whether defining `name` begins a new local scope (a name that is neither
  // local, dot nor at-name).
  static bool opens_scope(std::string_view name);

  void ins_lab(std::string_view name, int32_t value, int kind);
  // ins_lab for a definition that no source line makes (`@`, `@@` and the
  // command line's): its defining line is noted as 0.
  void ins_fixed(std::string_view name, int32_t value, int kind);
  int get_lab(std::string_view name, int32_t& value) const;
  // Gives entry i back a value and a kind it held before (the entries that
  // the operands kept for after pass 1 gave values, when pass 2 runs in
  // full after all).
  void set_entry(int i, int32_t value, int kind);
  void label_block();

  void setup_pass1();
  void setup_pass2();

  std::vector<char> lab_buf;  // the names, NUL-terminated, one after the other
  int lab_pa[kSlots];         // where each name begins in lab_buf
  int32_t lab_wert[kSlots];   // values
  int8_t lab_guelt[kSlots];   // kinds (Kind)
  int lab_last = -1;          // the last entry
  int lab_block = 2;          // where the current label block begins
  int lab_lokal = 2;          // where the search for a local name begins

  // When set, definitions and the lookups of pass 2 are noted here.
  Records* records = nullptr;

 private:
  class Index;

  // The kind of entry i; every slot outside the entries reads as kSeparator.
  int kind_at(int i) const { return i >= 0 && i <= lab_last ? lab_guelt[i] : int{kSeparator}; }
  // The first slot from `from` on whose kind is kSeparator (a separator or
  // the end).
  int block_end_scan(int from) const;
  // The index, when it describes the table as it stands; else null (used
  // only by symbols.cpp, where it is written out at every lookup).
  inline Index* index() const;

  [[gnu::noinline]] void note_ref(std::string_view name, int i) const;
  // find_lab and get_lab for all that their short way leaves.
  [[gnu::noinline]] int find_lab_slow(std::string_view name) const;
  [[gnu::noinline]] int get_lab_slow(std::string_view name, int32_t& value) const;
  // Stops the run at a definition of `name` (clashing with `entry`, or -1).
  [[noreturn, gnu::noinline, gnu::cold]] void stop_at(int site, int message, std::string_view name,
                                                      int entry);

  Context& ctx_;
  bool fixed_ = false;            // within ins_fixed
  std::unique_ptr<Index> index_;  // allocated once, with the table
};

}  // namespace orvik
