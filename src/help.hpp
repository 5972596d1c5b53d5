// English help for the stops of a run: a one-sentence explanation for every
// site, the whole entry of docs/messages.md for `orvik --explain`, and the
// nearest name to one that was not found.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvik {

// The site's explanation without a token: one English sentence in plain
// ASCII, the first sentence of its entry in docs/messages.md. Empty for a
// number that no site uses.
const char* site_explanation(int site);

// The explanation with the token at fault quoted as 'token' where the
// sentence names it; without a token, or for a site whose sentence names
// none, as `site_explanation`. Bytes of the token outside printable ASCII
// are written as \xNN, and a long token is cut short with "...".
std::string explain_site(int site, std::string_view token);

// The whole entry of the site in docs/messages.md as plain text: its message
// line, what causes it, a line that causes it and the fix. Empty for a
// number that no site uses. The text is built into the program from the
// document when CMake configures the build.
std::string explain_entry(int site);

// The same from a given text in the form of docs/messages.md: the plain text
// of a site's entry, and the first sentence of its description. Empty when
// the text does not describe the site.
std::string entry_text(std::string_view doc, int site);
std::string entry_first_sentence(std::string_view doc, int site);

// The distance between two byte strings in single-byte edits: insertion,
// deletion, substitution, and the transposition of two neighbouring bytes
// (the optimal string alignment distance).
int edit_distance(std::string_view a, std::string_view b);

// A name that could be meant, and the line that defines it (0 for none, as
// for an instruction name).
struct Candidate {
  std::string_view name;
  int def_line = 0;
};

// The index of the candidate nearest to `token`: at an edit distance of at
// most 2 and less than the token's length, and not the token itself. Of
// those equally near, the one defined nearest above `stop_line` (on it or
// before it), then the one defined nearest below it, then the first. None
// when nothing is that near.
std::optional<std::size_t> nearest_name(std::string_view token,
                                        std::span<const Candidate> candidates, int stop_line);

}  // namespace orvik
