// The memory image mem.mem and the filled template mem.sch, made from the BIN
// file after pass 2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "messages.hpp"

namespace orvik {

inline constexpr int kMemWords = 32768;

// Writes mem.mem from the BIN file and fills mem.org into mem.sch. Returns
// when both are complete; stops through ende on a failure.
void hexout(Context& ctx, const std::string& bin_name);

// The first 32768 big-endian words of a BIN file (a trailing byte dropped),
// or false when it cannot be opened.
bool read_words(FileSystem& fs, const std::string& bin_name, std::vector<uint16_t>& words);

}  // namespace orvik
