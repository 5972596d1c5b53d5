// Memory images for FPGA tools and simulators, made from the words of the
// BIN file (the words of mem.mem), and the symbol file: written in
// command-line mode on request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "symbols.hpp"

namespace orvik {

enum class Format { Mif, Coe, Ihex, Logisim, Sym };

struct FormatInfo {
  Format format;
  const char* name;       // as given to --format
  const char* extension;  // of the file, after the source's base name
  bool padded;            // takes --depth
};

// Every format, in the order they are written.
extern const FormatInfo kFormats[5];

// The format of that name, or nullptr.
const FormatInfo* find_format(std::string_view name);

// The description of a format.
const FormatInfo& format_info(Format format);

// "mif, coe, ihex, logisim, sym"
std::string format_names();

// The images hold `depth` words: `words`, then zero words up to `depth`.
// depth must be at least words.size().

// Intel/Altera Memory Initialization File: WIDTH=16, one entry per address.
std::string mif_image(const std::vector<uint16_t>& words, std::size_t depth);
// Xilinx coefficient file, radix 16.
std::string coe_image(const std::vector<uint16_t>& words, std::size_t depth);
// Intel HEX with word addresses: 8 words (16 data bytes) per record, high
// byte first, and the end-of-file record.
std::string ihex_image(const std::vector<uint16_t>& words, std::size_t depth);
// Logisim "v2.0 raw": header, an empty line, the words in lower-case hex, 8
// to a line; the padding as one run "N*0".
std::string logisim_image(const std::vector<uint16_t>& words, std::size_t depth);

// One "<name> <8 hex digits>" line per block or global symbol with a
// resolved value, in table order: the symbols the list file's dump shows.
std::string symbol_file(const Symbols& symbols);

// The file of one format.
std::string format_image(Format format, const std::vector<uint16_t>& words, std::size_t depth,
                         const Symbols& symbols);

}  // namespace orvik
