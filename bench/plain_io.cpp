// The yardstick for the assembler's speed: a plain program that does no more
// than any two-pass assembler that lists must do, and parses nothing. It
// reads the source twice byte by byte with getc_unlocked. On the second
// reading it writes, through stdio's default buffers, a list-sized file (per
// source line a 40-byte prefix and the line, one fwrite each, then zero bytes
// up to the list file's size), a BIN-sized file of zero bytes, and a third
// file of zero bytes as large as the memory image and the filled template
// together.
//
// usage: plain_io SOURCE LIST LIST_BYTES BIN BIN_BYTES OTHER OTHER_BYTES
// The sizes are those of the assembler's files for the same source.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Zero bytes until `f` holds `size` bytes, when it holds `written`.
bool fill(std::FILE* f, long written, long size) {
  static const char kZeros[4096] = {};
  while (written < size) {
    const long n = size - written < 4096 ? size - written : 4096;
    if (std::fwrite(kZeros, 1, static_cast<std::size_t>(n), f) != static_cast<std::size_t>(n))
      return false;
    written += n;
  }
  return true;
}

std::FILE* create(const char* name) {
  std::FILE* f = std::fopen(name, "wb");
  if (f == nullptr) std::perror(name);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fputs("usage: plain_io SOURCE LIST LIST_BYTES BIN BIN_BYTES OTHER OTHER_BYTES\n", stderr);
    return 2;
  }
  const char* const source = argv[1];
  const long list_bytes = std::atol(argv[3]);
  const long bin_bytes = std::atol(argv[5]);
  const long other_bytes = std::atol(argv[7]);
  // What a list line holds before the source line: 40 columns.
  static const char kPrefix[] = "00000000: 00000000: 0000 0000 0000      ";
  static_assert(sizeof kPrefix - 1 == 40);
  constexpr std::size_t kPrefixBytes = sizeof kPrefix - 1;

  long sum = 0;
  for (int pass = 1; pass <= 2; ++pass) {
    std::FILE* in = std::fopen(source, "rb");
    if (in == nullptr) {
      std::perror(source);
      return 1;
    }
    if (pass == 1) {
      for (int c; (c = getc_unlocked(in)) != EOF;) sum += c;
      std::fclose(in);
      continue;
    }
    std::FILE* list = create(argv[2]);
    if (list == nullptr) return 1;
    std::string line;
    long written = 0;
    const auto put_line = [&] {
      std::fwrite(kPrefix, 1, kPrefixBytes, list);
      std::fwrite(line.data(), 1, line.size(), list);
      written += static_cast<long>(kPrefixBytes + line.size());
      line.clear();
    };
    for (int c; (c = getc_unlocked(in)) != EOF;) {
      sum += c;
      line.push_back(static_cast<char>(c));
      if (c == '\n') put_line();
    }
    if (!line.empty()) put_line();
    std::fclose(in);
    std::FILE* bin = create(argv[4]);
    std::FILE* other = create(argv[6]);
    if (bin == nullptr || other == nullptr) return 1;
    const bool ok =
        fill(list, written, list_bytes) && fill(bin, 0, bin_bytes) && fill(other, 0, other_bytes);
    if (std::fclose(list) != 0 || std::fclose(bin) != 0 || std::fclose(other) != 0 || !ok) {
      std::fputs("plain_io: a file could not be written\n", stderr);
      return 1;
    }
  }
  return sum == 0 ? 1 : 0;
}
