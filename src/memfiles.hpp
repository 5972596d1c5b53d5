// The memory image mem.mem and the filled template mem.sch, made from the BIN
// file after pass 2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "messages.hpp"
#include "records.hpp"

namespace orvik {

inline constexpr int kMemWords = kMemoryWords;

// Whether the template is filled: always (its absence stops the run), only
// when a file of its name exists, or never.
enum class Fill { Always, IfPresent, Never };

// The files of the last step: the BIN file read back, the memory image, the
// template and the filled template.
struct MemFileNames {
  std::string bin;
  std::string image = "mem.mem";
  std::string templ = "mem.org";
  std::string filled = "mem.sch";
  Fill fill = Fill::Always;
};

// What the template's placeholders fill: each placeholder takes the words
// of one block of 256.
struct TemplateUse {
  int placeholders = 0;
  bool block[kMemWords / 256] = {};  // a placeholder takes words 256*i to 256*i+255
};

// Writes the memory image from the BIN file and fills the template into the
// filled template. Returns when both are complete, true if the fill was
// skipped (no template, or none there for Fill::IfPresent); stops through
// ende on a failure. Notes in `use` what the placeholders filled.
bool hexout(Context& ctx, const MemFileNames& names, TemplateUse& use);

// The first 32768 big-endian words of a BIN file (a trailing byte dropped),
// or false when it cannot be opened.
bool read_words(FileSystem& fs, const std::string& bin_name, std::vector<uint16_t>& words);

}  // namespace orvik
