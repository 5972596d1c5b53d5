// List-file output.
#include "listing.hpp"

namespace orvik {

namespace {

int hex_char(int d) { return d < 10 ? '0' + d : 'a' + d - 10; }

}  // namespace

void Listing::list_hex8(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int shift = 28; shift >= 0; shift -= 4) list_char(hex_char((u >> shift) & 15));
}

// Two hex digits; at the start of a list line first the header "@@: @: ".
void Listing::list_byte(int b) {
  if (line_sp == 0) {
    list_hex8(sym_.lab_wert[1]);
    list_char(':');
    list_char(' ');
    list_hex8(sym_.lab_wert[0]);
    list_char(':');
    list_char(' ');
  }
  list_char(hex_char((b >> 4) & 15));
  list_char(hex_char(b & 15));
}

// The captured source line, from column 40 on.
void Listing::echo(const unsigned char* line, int length) {
  while (line_sp <= 39) list_char(' ');
  for (int i = 0; i < length; ++i) list_char(line[i]);
}

// The block and global symbols with resolved values, three to a line.
void Listing::list_label() {
  if (list_level >= 0) out_->put('\n');
  line_sp = 110;
  for (int i = 0; i <= sym_.lab_last; ++i) {
    if (sym_.lab_guelt[i] <= 1) continue;
    std::string_view name = sym_.name(i);
    if (!name.empty() && name[0] == '@') continue;
    if (line_sp <= 64) {
      for (int k = 0; k < 3; ++k) list_char(' ');
    } else {
      list_char('\n');
    }
    for (char c : name) list_char(static_cast<unsigned char>(c));
    for (std::size_t k = name.size(); k < 15; ++k) list_char('.');
    list_char(' ');
    list_hex8(sym_.lab_wert[i]);
  }
}

}  // namespace orvik
