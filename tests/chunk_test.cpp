// The reader's chunks of sixteen bytes against its tables: every byte value
// at every position of a chunk, among bytes of every class, in both the SSE2
// and the 64-bit word form of each scan.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "chunk.hpp"
#include "reader.hpp"

namespace orvik::test {
namespace {

using namespace reader_detail;
constexpr int kSize = chunk::kSize;

int fold(int c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; }

// Chunks to try: each background with each byte value at each position.
// The backgrounds hold a byte of every class the scans tell apart.
const char* const kBackgrounds[] = {
    "aaaaaaaaaaaaaaaa",   "                ",   "Q7.z_@#x(1)2,3;4", "\t'\"()\r\n\x01\x80\xff,; Az#",
    "\"'  ZZ\tzz..99##@", "'Ab, c'Z \n;(\"xQ'",
};

// The class that the stops of comments stand for, byte by byte.
bool comment_run(int c) { return (kRun.cls[c] & kRunComment) != 0; }

template <class B, class M>
void check_chunk(const unsigned char* q, const std::string& what) {
  unsigned char line[kSize], text[kSize];
  const auto bit = [](unsigned mask, int j) { return (mask >> j & 1) != 0; };

  // comments: the line as get_char delivers it
  std::memset(line, 0, sizeof line);
  const unsigned comment = chunk::comment<true, B>(q, line);
  for (int j = 0; j < kSize; ++j) {
    ASSERT_EQ(line[j], kRun.cap[q[j]]) << what << " comment, byte " << j;
    ASSERT_EQ(bit(comment, j), !comment_run(q[j])) << what << " comment, byte " << j;
  }
  // the blanks at the head of a field: blanks in the line
  std::memset(line, 0, sizeof line);
  const unsigned lead = chunk::blanks<true, B>(q, line);
  for (int j = 0; j < kSize; ++j) {
    ASSERT_EQ(line[j], ' ') << what << " blanks, byte " << j;
    ASSERT_EQ(bit(lead, j), (kRun.cls[q[j]] & kRunBlank) == 0) << what << " blanks, byte " << j;
  }
  // fields and plain text: the bytes as they are, and folded
  std::memset(line, 0, sizeof line);
  std::memset(text, 0, sizeof text);
  const chunk::Field f = chunk::field<true, B>(q, line, text);
  for (int j = 0; j < kSize; ++j) {
    const int c = q[j];
    ASSERT_EQ(line[j], c) << what << " field, byte " << j;
    ASSERT_EQ(text[j], fold(c)) << what << " field, byte " << j;
    ASSERT_EQ(bit(f.blank, j), c == ' ') << what << " field, byte " << j;
    ASSERT_EQ(bit(f.upper, j), c >= 'A' && c <= 'Z') << what << " field, byte " << j;
    for (unsigned m = 0; m < 4; ++m)
      ASSERT_EQ(bit(field_stops(f, m), j), chunk_stops(m, c))
          << what << " field, mode " << m << ", byte " << j;
    ASSERT_EQ(bit(f.halt | f.semi_comma, j), c <= '\r' || c == ';' || c == ',')
        << what << " field, byte " << j;
  }
  std::memset(line, 0, sizeof line);
  std::memset(text, 0, sizeof text);
  const chunk::Plain plain = chunk::plain<true, B>(q, line, text);
  for (int j = 0; j < kSize; ++j) {
    ASSERT_EQ(line[j], q[j]) << what << " plain, byte " << j;
    ASSERT_EQ(text[j], fold(q[j])) << what << " plain, byte " << j;
    ASSERT_EQ(bit(plain.stop, j), chunk_stops(0, q[j])) << what << " plain, byte " << j;
    ASSERT_EQ(bit(plain.blank, j), q[j] == ' ') << what << " plain, byte " << j;
    ASSERT_EQ(bit(plain.end, j), q[j] == ',' || q[j] == '\n') << what << " plain, byte " << j;
  }
  // a field that opens with a string: with each quote as its first byte
  for (unsigned char quote : {'\'', '"'}) {
    unsigned char o[kSize];
    std::memcpy(o, q, kSize);
    if (o[0] != '\'' && o[0] != '"') o[0] = quote;
    int close = 1;
    while (close < kSize && o[close] != o[0] && o[close] > '\r') ++close;
    std::memset(line, 0, sizeof line);
    std::memset(text, 0, sizeof text);
    const chunk::Quoted s = chunk::quoted<true, B, M>(o, line, text);
    ASSERT_EQ(s.close, close) << what << " quoted";
    ASSERT_EQ(s.stop >> kSize, 1u) << what << " quoted";
    for (int j = 0; j < kSize; ++j) {
      const int c = o[j];
      const bool after = j > close;
      ASSERT_EQ(line[j], c) << what << " quoted, byte " << j;
      ASSERT_EQ(text[j], after ? fold(c) : c) << what << " quoted, byte " << j;
      ASSERT_EQ(bit(s.stop, j), after && chunk_stops(0, c)) << what << " quoted, byte " << j;
      ASSERT_EQ(bit(s.end, j), after && (c == ',' || c == '\n')) << what << " quoted, byte " << j;
      ASSERT_EQ(bit(s.blank, j), after && c == ' ') << what << " quoted, byte " << j;
    }
    if (o[0] == q[0]) break;
  }
  // A run that takes the whole chunk stops at bit kSize.
  for (unsigned stops : {comment, lead, plain.stop, field_stops(f, 0), field_stops(f, 3)})
    ASSERT_EQ(stops >> kSize, 1u) << what;
}

template <class B, class M>
void check_every_byte_everywhere() {
  for (const char* background : kBackgrounds) {
    unsigned char q[kSize];
    ASSERT_EQ(std::strlen(background), static_cast<std::size_t>(kSize));
    for (int j = 0; j < kSize; ++j) {
      for (int c = 0; c < 256; ++c) {
        std::memcpy(q, background, kSize);
        q[j] = static_cast<unsigned char>(c);
        check_chunk<B, M>(q, "byte " + std::to_string(c) + " at " + std::to_string(j) + " in \"" +
                                 background + "\"");
        if (testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

TEST(Chunks, WordsAgreeWithTheTables) {
  check_every_byte_everywhere<chunk::words::Bytes, chunk::words::Mask>();
}

#if defined(ORVIK_SSE2_CHUNKS)
TEST(Chunks, Sse2AgreesWithTheTables) {
  check_every_byte_everywhere<chunk::sse2::Bytes, chunk::sse2::Mask>();
}
#endif

}  // namespace
}  // namespace orvik::test
