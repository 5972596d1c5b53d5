// The writers of the memory-image formats and of the symbol file.
#include "formats.hpp"

#include <algorithm>

namespace orvik {

// Turns the assembled 16-bit words into the text of a memory image, and the symbol table into a
// list of names and values. The table ties each format to its option name and file extension, and
// the lookups scan it in order. format_image picks the writer; each writer builds its whole text
// in a string and touches no file. The image writers take a depth in words and fill the places
// behind a shorter program with zeros.
const FormatInfo kFormats[5] = {
    {Format::Mif, "mif", ".mif", true},   {Format::Coe, "coe", ".coe", true},
    {Format::Ihex, "ihex", ".hex", true}, {Format::Logisim, "logisim", ".lgs", true},
    {Format::Sym, "sym", ".sym", false},
};

// Returns a pointer into the static table, or nullptr for an unknown name; the match is exact,
// including case.
const FormatInfo* find_format(std::string_view name) {
  for (const FormatInfo& f : kFormats)
    if (name == f.name) return &f;
  return nullptr;
}

const FormatInfo& format_info(Format format) {
  for (const FormatInfo& f : kFormats)
    if (f.format == format) return f;
  return kFormats[0];  // not reached: every format is in the table
}

std::string format_names() {
  std::string names;
  for (const FormatInfo& f : kFormats) {
    if (!names.empty()) names += ", ";
    names += f.name;
  }
  return names;
}

namespace {

const char kUpper[] = "0123456789ABCDEF";
const char kLower[] = "0123456789abcdef";

// `digits` hex digits of v, most significant first.
void put_hex(std::string& out, uint32_t v, int digits, const char* alphabet) {
  // Four digits give the shifts 12, 8, 4 and 0; bits of v above the digits asked for are dropped.
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += alphabet[(v >> shift) & 15];
}

// Reads as 0 past the program's end, so that the writers can run to the full depth.
uint16_t word_at(const std::vector<uint16_t>& words, std::size_t i) {
  return i < words.size() ? words[i] : 0;
}

}  // namespace

std::string mif_image(const std::vector<uint16_t>& words, std::size_t depth) {
  // The depth is written in decimal although addresses and data are hex: depth 16 gives DEPTH=16
  // and a last address of 000F.
  std::string out = "WIDTH=16;\nDEPTH=" + std::to_string(depth) +
                    ";\nADDRESS_RADIX=HEX;\nDATA_RADIX=HEX;\nCONTENT BEGIN\n";
  for (std::size_t i = 0; i < depth; ++i) {
    put_hex(out, static_cast<uint32_t>(i), 4, kUpper);
    out += " : ";
    put_hex(out, word_at(words, i), 4, kUpper);
    out += ";\n";
  }
  out += "END;\n";
  return out;
}

std::string coe_image(const std::vector<uint16_t>& words, std::size_t depth) {
  std::string out = "memory_initialization_radix=16;\nmemory_initialization_vector=\n";
  for (std::size_t i = 0; i < depth; ++i) {
    put_hex(out, word_at(words, i), 4, kUpper);
    // The last word takes the semicolon that ends the vector, all others a comma.
    out += i + 1 < depth ? ",\n" : ";\n";
  }
  return out;
}

std::string ihex_image(const std::vector<uint16_t>& words, std::size_t depth) {
  constexpr std::size_t kWordsPerRecord = 8;
  std::string out;
  for (std::size_t at = 0; at < depth; at += kWordsPerRecord) {
    // The last record is shorter when the depth is no multiple of 8: depth 10 gives records of 8
    // and 2 words.
    const std::size_t n = std::min(kWordsPerRecord, depth - at);
    std::vector<uint8_t> record;  // LL, AAAA, TT, data
    record.push_back(static_cast<uint8_t>(2 * n));
    // Addresses count words, not bytes, so the second full record starts at 0008 although 16 data
    // bytes precede it.
    record.push_back(static_cast<uint8_t>(at >> 8));  // the word address
    record.push_back(static_cast<uint8_t>(at));
    record.push_back(0x00);  // data
    for (std::size_t i = at; i < at + n; ++i) {
      // High byte first, as in the BIN file.
      record.push_back(static_cast<uint8_t>(word_at(words, i) >> 8));
      record.push_back(static_cast<uint8_t>(word_at(words, i)));
    }
    unsigned sum = 0;
    out += ':';
    for (uint8_t b : record) {
      sum += b;
      put_hex(out, b, 2, kUpper);
    }
    // The two's complement of the byte sum: the word 1234 alone at address 0 sums to 02+12+34 =
    // 48, giving B8. The outer mask turns 100 into 00 when the sum's low byte is 0.
    put_hex(out, (0x100 - (sum & 0xff)) & 0xff, 2, kUpper);
    out += '\n';
  }
  out += ":00000001FF\n";
  return out;
}

std::string logisim_image(const std::vector<uint16_t>& words, std::size_t depth) {
  std::string out = "v2.0 raw\n\n";
  std::size_t tokens = 0;
  auto token = [&](const std::string& t) {
    // The separator goes before a token, so none trails; every eighth token ends its line.
    if (tokens != 0) out += tokens % 8 == 0 ? '\n' : ' ';
    out += t;
    ++tokens;
  };
  for (uint16_t w : words) {
    std::string t;
    put_hex(t, w, 4, kLower);
    token(t);
  }
  // The rest of the depth becomes one run-length token: 3 words at depth 16 end with "13*0".
  if (depth > words.size()) token(std::to_string(depth - words.size()) + "*0");
  if (tokens != 0) out += '\n';
  return out;
}

std::string symbol_file(const Symbols& symbols) {
  std::string out;
  // lab_last is itself a valid index, hence the <=.
  for (int i = 0; i <= symbols.lab_last; ++i) {
    if (symbols.lab_guelt[i] <= kLocal) continue;  // separators, locals, unresolved
    const std::string_view name = symbols.name(i);
    // Leaves out the location counters @ and @@; the empty test must come first, as name[0] needs
    // a character.
    if (name.empty() || name[0] == '@') continue;
    out += name;
    out += ' ';
    // The cast prints negative values as two's complement: -1 becomes ffffffff.
    put_hex(out, static_cast<uint32_t>(symbols.lab_wert[i]), 8, kLower);
    out += '\n';
  }
  return out;
}

std::string format_image(Format format, const std::vector<uint16_t>& words, std::size_t depth,
                         const Symbols& symbols) {
  switch (format) {
    case Format::Mif: return mif_image(words, depth);
    case Format::Coe: return coe_image(words, depth);
    case Format::Ihex: return ihex_image(words, depth);
    case Format::Logisim: return logisim_image(words, depth);
    case Format::Sym: return symbol_file(symbols);
  }
  return {};
}

}  // namespace orvik
