// Definitions and lookups in the symbol table.
#include "symbols.hpp"

#include <cstring>

namespace orvik {

namespace {

// Neither local ("_"), dot (".") nor at-name ("@"): defining one moves the
// local scope.
bool ordinary(std::string_view name) {
  return !name.empty() && name[0] != '_' && name[0] != '.' && name[0] != '@';
}

int magnitude(int kind) { return kind < 0 ? -kind : kind; }

}  // namespace

Symbols::Symbols(Context& ctx) : lab_buf(kBufMark + 256, 0), ctx_(ctx) {
  std::memset(lab_pa, 0, sizeof lab_pa);
  std::memset(lab_wert, 0, sizeof lab_wert);
  std::memset(lab_guelt, 0, sizeof lab_guelt);
}

// The entry that `name` denotes here, or -1.
int Symbols::find_lab(std::string_view name) const {
  if (!name.empty() && name[0] == '_') {
    for (int i = lab_lokal;; ++i) {
      int k = magnitude(kind_at(i));
      if (k == 0) return -1;
      if (k == 1) {
        if (this->name(i) == name) return i;
      } else if (k == 2 || k == 3) {
        if (lab_buf[lab_pa[i]] != '.') return -1;
      }
    }
  }
  for (int i = lab_block; kind_at(i) != 0; ++i) {
    if (magnitude(lab_guelt[i]) == 2 && this->name(i) == name) return i;
  }
  for (int i = 0; i <= lab_last; ++i) {
    int k = lab_guelt[i];
    if ((k == 3 || k == -3 || k == 4) && this->name(i) == name) return i;
  }
  return -1;
}

void Symbols::ins_lab(std::string_view name, int32_t value, int kind) {
  for (std::size_t j = 1; j < name.size(); ++j)
    if (name[j] == '.') ctx_.ende(73, 18);
  if (!name.empty() && name[0] == '@') {
    if (kind < 0) ctx_.ende(74, 10);
    kind = 4;
  }
  int i = find_lab(name);
  if (i >= 0) {
    if (ctx_.pass2 == 0 && kind != 4) ctx_.ende(75, 19);
    lab_wert[i] = value;
    lab_guelt[i] = static_cast<int8_t>(kind);
    if (ordinary(name)) lab_lokal = i + 1;
    return;
  }
  int n = lab_last + 1;
  lab_last = n;
  if (ordinary(name)) lab_lokal = n + 1;
  if (lab_pa[n] > kBufMark) ctx_.ende(76, 23);
  std::size_t need = static_cast<std::size_t>(lab_pa[n]) + name.size() + 1;
  if (need > lab_buf.size()) lab_buf.resize(need);  // only for over-long names
  std::memcpy(lab_buf.data() + lab_pa[n], name.data(), name.size());
  lab_buf[lab_pa[n] + name.size()] = 0;
  if (n > kMaxIndex) ctx_.ende(77, 24);
  lab_wert[n] = value;
  lab_guelt[n] = static_cast<int8_t>(kind);
  lab_pa[n + 1] = static_cast<int>(need);
  lab_guelt[n + 1] = 0;
}

int Symbols::get_lab(std::string_view name, int32_t& value) const {
  int i = find_lab(name);
  if (i < 0) return 0;
  value = lab_wert[i];
  return lab_guelt[i] > 0 ? 1 : 0;
}

// Opens a new label block, which is also a new local scope.
void Symbols::label_block() {
  if (ctx_.pass2 == 0) {
    int n = lab_last + 1;
    lab_last = n;
    if (n > kMaxIndex) ctx_.ende(53, 24);
    lab_pa[n + 1] = lab_pa[n];
    lab_guelt[n + 1] = 0;
    lab_block = n + 1;
  } else {
    int i = lab_lokal > lab_block ? lab_lokal : lab_block;
    while (kind_at(i) != 0) ++i;
    lab_block = i < kSlots * 2 ? i + 1 : i;  // never runs away past the table
  }
  lab_lokal = lab_block;
}

void Symbols::setup_pass1() {
  lab_last = -1;
  lab_block = 2;
  lab_lokal = 2;
  lab_pa[0] = 0;
  lab_guelt[0] = 0;
  ins_lab("@", 0, 4);
  ins_lab("@@", 0, 4);
}

void Symbols::setup_pass2() {
  lab_wert[0] = 0;
  lab_wert[1] = 0;
  lab_block = 2;
  lab_lokal = 2;
}

}  // namespace orvik
