// The formats of memory images and the symbol file that a run can write
// beside its own files: their names and extensions.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace orvik
