// Memory images for FPGA tools and simulators, made from the words of the
// BIN file (the words of mem.mem), and the symbol file: written in
// command-line mode on request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format_list.hpp"
#include "symbols.hpp"

namespace orvik {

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
