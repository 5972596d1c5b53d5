// The yardstick for the assembler's own speed: a plain program that does no
// more than any two-pass assembler must. It reads the source twice byte by
// byte and, on the second reading, writes a file of the list file's size
// (40 columns before every line, then the line).
//
// usage: plain_io [--stdio] SOURCE OUTPUT
// The bytes go through the C++ stream buffers directly (sbumpc, sputc), the
// quickest plain way to take them one at a time; with --stdio through
// std::getc and std::putc instead.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

namespace {

using Traits = std::char_traits<char>;

long read_once(std::streambuf& in, std::streambuf* out) {
  long sum = 0;
  bool line_start = true;
  for (Traits::int_type c; (c = in.sbumpc()) != Traits::eof();) {
    sum += c;
    if (out == nullptr) continue;
    if (line_start)
      for (int i = 0; i < 40; ++i) out->sputc(' ');
    out->sputc(Traits::to_char_type(c));
    line_start = c == '\n';
  }
  return sum;
}

long read_once(std::FILE* in, std::FILE* out) {
  long sum = 0;
  bool line_start = true;
  for (int c; (c = std::getc(in)) != EOF;) {
    sum += c;
    if (out == nullptr) continue;
    if (line_start)
      for (int i = 0; i < 40; ++i) std::putc(' ', out);
    std::putc(c, out);
    line_start = c == '\n';
  }
  return sum;
}

int streams(const char* source, const char* output) {
  long sum = 0;
  for (int pass = 1; pass <= 2; ++pass) {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
      std::cerr << source << ": cannot be read\n";
      return 1;
    }
    std::ofstream out;
    if (pass == 2) {
      out.open(output, std::ios::binary);
      if (!out) {
        std::cerr << output << ": cannot be written\n";
        return 1;
      }
    }
    sum += read_once(*in.rdbuf(), pass == 2 ? out.rdbuf() : nullptr);
    if (pass == 2 && !out.flush()) return 1;
  }
  return sum == 0 ? 1 : 0;
}

int stdio(const char* source, const char* output) {
  long sum = 0;
  for (int pass = 1; pass <= 2; ++pass) {
    std::FILE* in = std::fopen(source, "r");
    if (in == nullptr) {
      std::perror(source);
      return 1;
    }
    std::FILE* out = nullptr;
    if (pass == 2 && (out = std::fopen(output, "w")) == nullptr) {
      std::perror(output);
      std::fclose(in);
      return 1;
    }
    sum += read_once(in, out);
    std::fclose(in);
    if (out != nullptr && std::fclose(out) != 0) return 1;
  }
  return sum == 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool use_stdio = argc == 4 && std::strcmp(argv[1], "--stdio") == 0;
  if (argc != 3 && !use_stdio) {
    std::cerr << "usage: plain_io [--stdio] SOURCE OUTPUT\n";
    return 2;
  }
  return use_stdio ? stdio(argv[2], argv[3]) : streams(argv[1], argv[2]);
}
