// List-file output.
#include "listing.hpp"

namespace orvik {

namespace {

constexpr char kBlanks[] = "                                        ";  // 40
constexpr char kDots[] = "...............";                             // 15

}  // namespace

void Listing::list_hex8(int32_t v) {
  if (list_level >= 0) out_->write_low(hex_word<4>(static_cast<uint32_t>(v)), 8);
  line_sp += 8;
}

// "@@: @: " with the counters as they stand: the word address of the field
// that follows.
void Listing::list_header() {
  if (list_level >= 0) {
    uint64_t w[3];
    header_words(w);
    out_->write_words(w, 20);
  }
  line_sp += 20;
}

// Two hex digits; at the start of a list line first the header.
void Listing::list_byte(int b) {
  if (line_sp == 0) list_header();
  if (list_level >= 0) out_->write_low(hex_word<1>(static_cast<uint32_t>(b)), 2);
  line_sp += 2;
}

// The captured source line, from column 40 on.
void Listing::echo(const unsigned char* line, int length) {
  if (line_sp < 40) {
    const int n = 40 - line_sp;
    if (list_level >= 0) out_->write_short<40>(kBlanks, static_cast<std::size_t>(n));
    line_sp = 40;
  }
  if (list_level >= 0) {
    // The whole room of the line at once, which takes no branch on its
    // length (where the buffer has room for it).
    out_->write_short<Reader::kLineMax>(reinterpret_cast<const char*>(line),
                                        static_cast<std::size_t>(length));
    echo_line = lines + 1;
    if (length > 0 && line[length - 1] == '\n') ++lines;
  } else {
    echo_line = 0;
  }
  int i = length;
  while (i > 0 && line[i - 1] != '\n') --i;
  line_sp = i > 0 ? length - i : line_sp + length;
}

// The block and global symbols with resolved values, three to a line.
void Listing::list_label() {
  if (list_level >= 0) out_->put('\n');
  line_sp = 110;
  for (int i = 0; i <= sym_.lab_last; ++i) {
    if (sym_.lab_guelt[i] <= kLocal) continue;  // separators, locals, unresolved
    std::string_view name = sym_.name(i);
    if (!name.empty() && name[0] == '@') continue;
    if (line_sp <= 64)
      list_run(kBlanks, 3);
    else
      list_char('\n');
    // A name holds no line end: it goes as one run, and its dots as another.
    list_run(name.data(), static_cast<int>(name.size()));
    if (name.size() < 15) list_run(kDots, 15 - static_cast<int>(name.size()));
    list_char(' ');
    list_hex8(sym_.lab_wert[i]);
  }
}

}  // namespace orvik
