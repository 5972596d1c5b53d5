// Memory image and template fill.
#include "memfiles.hpp"

#include <memory>

#include "listing.hpp"

namespace orvik {

namespace {

void hexout_char(OutStream& hex, int c) { hex.put(c); }

int hex_char(int d) { return d < 10 ? '0' + d : 'a' + d - 10; }

void hexout_byte(OutStream& hex, int b) {
  hex.put(hex_char((b >> 4) & 15));
  hex.put(hex_char(b & 15));
}

void hexout_word(OutStream& hex, int w) {
  hexout_byte(hex, w >> 8);
  hexout_byte(hex, w);
}

void line_end(OutStream& hex) {
  hexout_char(hex, '\r');
  hexout_char(hex, '\n');
}

// Reads words from the BIN file into `words` (which has room for all 32768),
// writing each as a line of mem.mem when `hex` is given. Returns the count.
int copy_words(InStream& bin, std::vector<uint16_t>& words, OutStream* hex) {
  int count = 0;
  while (count < kMemWords) {
    int hi = bin.get();
    if (hi < 0) break;
    int lo = bin.get();
    if (lo < 0) break;
    int w = hi * 256 + lo;
    words[static_cast<std::size_t>(count++)] = static_cast<uint16_t>(w);
    if (hex) {  // hexout_word and line_end, in one store
      constexpr uint64_t crlf = '\r' | '\n' << 8;
      hex->write_low(hex_word<2>(static_cast<uint32_t>(w)) | crlf << 32, 6);
    }
  }
  return count;
}

// Bit `bit` of word `index`; 0 for a position outside the store or a bit
// number outside 0..15.
int selected_bit(const std::vector<uint16_t>& words, int index, int bit) {
  if (index < 0 || index >= kMemWords || bit < 0 || bit > 15) return 0;
  return (words[static_cast<std::size_t>(index)] >> bit) & 1;
}

// The 64 digits of a placeholder: bit k of the 256-bit value is the chosen
// bit of word base + k, most significant digit first.
void fill_placeholder(OutStream& hex, const std::vector<uint16_t>& words, int block, int bit) {
  int base = block * 256;
  for (int j = 248; j >= 0; j -= 8) {
    int b = 0;
    for (int k = 7; k >= 0; --k) b = b << 1 | selected_bit(words, base + j + k, bit);
    hexout_byte(hex, b);
  }
}

}  // namespace

bool read_words(FileSystem& fs, const std::string& bin_name, std::vector<uint16_t>& words) {
  auto bin = fs.open_read(bin_name);
  if (!bin) return false;
  words.assign(kMemWords, 0);
  words.resize(static_cast<std::size_t>(copy_words(*bin, words, nullptr)));
  return true;
}

bool hexout(Context& ctx, const MemFileNames& names, TemplateUse& use) {
  std::unique_ptr<InStream> bin = ctx.fs.open_read(names.bin);
  if (!bin) ctx.ende(80, 33);
  std::unique_ptr<OutStream> hex = ctx.fs.open_write(names.image);
  if (!hex) ctx.ende(81, 34);
  hexout_char(*hex, '@');
  hexout_word(*hex, 0);
  line_end(*hex);
  // Words the BIN file does not supply count as 0.
  std::vector<uint16_t> words(kMemWords, 0);
  copy_words(*bin, words, hex.get());
  bin.reset();
  ctx.close_checked(hex);

  if (names.fill == Fill::Never) return true;
  std::unique_ptr<InStream> org = ctx.fs.open_read(names.templ);
  if (!org && names.fill == Fill::IfPresent && ctx.fs.missing(names.templ)) return true;
  if (!org) ctx.ende(82, 35);
  hex = ctx.fs.open_write(names.filled);
  if (!hex) ctx.ende(83, 36);
  for (int c; (c = org->get()) >= 0;) {
    if (c != '?') {
      hexout_char(*hex, c);
      continue;
    }
    int d[4];
    int got = 0;
    while (got < 4 && (d[got] = org->get()) >= 0) ++got;
    if (got < 4) {  // cut short by the end of the template: copied unchanged
      hexout_char(*hex, '?');
      for (int i = 0; i < got; ++i) hexout_char(*hex, d[i]);
      break;
    }
    int block = (d[0] - '0') * 10 + (d[1] - '0');
    int bit = (d[2] - '0') * 10 + (d[3] - '0');
    fill_placeholder(*hex, words, block, bit);
    ++use.placeholders;
    if (block >= 0 && block < kMemWords / 256 && bit >= 0 && bit <= 15) use.block[block] = true;
  }
  org.reset();
  ctx.close_checked(hex);
  return false;
}

}  // namespace orvik
