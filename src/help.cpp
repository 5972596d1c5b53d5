// English help for the stops of a run.
#include "help.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <utility>
#include <vector>

namespace orvik {

namespace {

// The explanation of a run of sites: the first sentence of their entry in
// docs/messages.md, as plain text. `names` is the words of the sentence that
// name the token at fault: the token goes behind them, quoted. Null where the
// sentence names none.
struct Explanation {
  int first, last;
  const char* text;
  const char* names;
};

constexpr Explanation kExplanations[] = {
    {0, 0,
     "Not an error: the run has written all its files (the BIN file, the list file, 'mem.mem' and "
     "'mem.sch').",
     nullptr},
    {1, 1,
     "The source file '<name>.mac' cannot be opened: it does not exist in the current directory, "
     "or it may not be read.",
     nullptr},
    {2, 2,
     "The source file could be read in the first pass but cannot be opened again for the second: "
     "it was deleted, renamed or made unreadable while the assembler ran.",
     nullptr},
    {3, 3,
     "The list file '<name>.lst' cannot be created: the directory may not be written, or a "
     "write-protected file or a directory of that name is in the way.",
     nullptr},
    {4, 4,
     "The BIN file '<name>.bin' cannot be created, for the same reasons as the list file (site 3).",
     nullptr},
    {5, 5,
     "The statement name begins with '#', '.', '@' or '_', but the line is no label (no colon) and "
     "no assignment (no '=').",
     "The statement name"},
    {6, 6, "The source ended while a conditional block was still open: an 'if' has no 'endif'.",
     nullptr},
    {7, 32, "The statement name is no instruction or directive of ORVIK.", "The statement name"},
    {33, 33, "More than 11 conditional blocks are open at one time: the twelfth nested 'if'.",
     nullptr},
    {34, 34, "The condition of an 'if' uses a symbol that is not defined above the 'if'.",
     "The condition"},
    {35, 35,
     "An 'else' stands outside every conditional block, or is the second 'else' of one block.",
     nullptr},
    {36, 36, "An 'endif' stands where no conditional block is open.", nullptr},
    {37, 37, "The instruction 'add' is given fewer than three operands.", nullptr},
    {38, 38, "The instruction 'nadd' is given fewer than three operands.", nullptr},
    {39, 39, "The instruction 'and' is given fewer than three operands.", nullptr},
    {40, 40, "The branch target lies outside 0 to $7FFF.", "The branch target"},
    {41, 41,
     "An output file (the BIN file, the list file, 'mem.mem' or 'mem.sch') could not be written "
     "completely, for example because the disk or your quota is full.",
     nullptr},
    {42, 42,
     "An output file would grow past 16 MiB, the limit of each file in the playground and the "
     "editor support, which assemble in memory.",
     nullptr},
    {46, 46,
     "The string of 'dc.b' is not closed: its operand begins with a quote that does not come again "
     "later in the operand.",
     "The string"},
    {47, 47, "A value of 'dc.b' lies outside -128 to 255.", "A value"},
    {48, 48,
     "The string of 'dc.bw' is not closed: its operand begins with a quote that does not come "
     "again later in the operand.",
     "The string"},
    {49, 49, "A value of 'dc.bw' lies outside -128 to 255.", "A value"},
    {50, 50, "A value of 'dc.w' lies outside -32768 to 65535.", "A value"},
    {51, 51, "The alignment of 'even' is 0 or not yet known.", "The alignment"},
    {52, 52, "The fill value of 'even' (its second operand) lies outside -128 to 255.",
     "The fill value"},
    {53, 53, "A 'label_block' is met when the symbol table is full.", nullptr},
    {54, 54, "The instruction 'or' is given fewer than three operands.", nullptr},
    {55, 55, "The instruction 'nand' is given fewer than three operands.", nullptr},
    {56, 56, "The instruction 'nor' is given fewer than three operands.", nullptr},
    {57, 57,
     "The symbol is not defined, not visible at this point, or still without a value in the second "
     "pass.",
     "The symbol"},
    {58, 58, "More than 20 operators or more than 20 values are pending at one time.", nullptr},
    {59, 59, "A value is missing: the operand is empty, or the expression ends with an operator.",
     nullptr},
    {60, 60, "A character stands where a value must begin.", "A character"},
    {61, 61, "A single '=' stands between two values.", nullptr},
    {62, 62, "A '!' after a value is not followed by '='.", nullptr},
    {63, 63, "A character after a value begins no operator.", "A character"},
    {64, 64, "An operator is to be applied while no value is there for it.", nullptr},
    {65, 65,
     "A closing parenthesis too many is followed by a value and another closing parenthesis.",
     nullptr},
    {66, 66,
     "At the end of the expression an opening parenthesis is still open, or a closing parenthesis "
     "too many is followed by a value.",
     nullptr},
    {67, 67, "A character constant holds more than four characters.", "A character constant"},
    {68, 68,
     "The operand holds a blank between two parts of a name or number, outside a string, as in '1 "
     "2', 'a b' or 'x 1'.",
     "The operand"},
    {69, 69, "An instruction operand lies outside 0 to $7FFF.", "An instruction operand"},
    {70, 70, "The operand divides by 0 in a division ('/') or remainder ('\\').", "The operand"},
    {71, 71, "The character at the start of the statement can begin neither a name nor a label.",
     "The character"},
    {72, 72, "The character after the statement name belongs to no name and cannot follow it.",
     "The character"},
    {73, 73,
     "The name to be defined holds a '.' after its first character, in a label or an assignment.",
     "The name"},
    {74, 74,
     "The '@' name is assigned a value that uses a symbol not defined above the assignment.",
     "The '@' name"},
    {75, 75, "The name is defined while a symbol of that name is visible.", "The name"},
    {76, 76,
     "The name being defined does not fit into the 40000 bytes that the symbol table has for the "
     "names of all symbols.",
     "The name"},
    {77, 77,
     "The symbol table has 5001 entries, '@' and '@@' and one for each 'label_block' among them, "
     "and a new symbol does not fit.",
     "a new symbol"},
    {78, 78, "The text left at the end of the statement is neither a blank nor a comment.",
     "The text"},
    {79, 79,
     "The line holds more than 160 bytes, counting its line end, a CR before it and every comment "
     "character.",
     nullptr},
    {80, 80,
     "After the second pass the assembler reads the BIN file back to make 'mem.mem', and cannot "
     "open it: it was removed in the meantime, or it may be written but not read.",
     nullptr},
    {81, 81,
     "The memory image 'mem.mem' cannot be created in the current directory (a write-protected "
     "file or a directory of that name, or a directory that may not be written).",
     nullptr},
    {82, 82, "The template 'mem.org' does not exist in the current directory (or may not be read).",
     nullptr},
    {83, 83,
     "The filled template 'mem.sch' cannot be created (a write-protected file or a directory of "
     "that name).",
     nullptr},
};

constexpr bool well_formed(std::span<const Explanation> table) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].first > table[i].last) return false;
    if (i > 0 && table[i].first <= table[i - 1].last) return false;
    if (table[i].names != nullptr &&
        std::string_view(table[i].text).find(table[i].names) == std::string_view::npos)
      return false;
  }
  return true;
}
static_assert(well_formed(kExplanations),
              "runs of sites in increasing order, each sentence holding the words of its token");

const Explanation* explanation_of(int site) {
  const auto* it = std::lower_bound(std::begin(kExplanations), std::end(kExplanations), site,
                                    [](const Explanation& e, int n) { return e.last < n; });
  return it != std::end(kExplanations) && it->first <= site ? it : nullptr;
}

// Code and tokens as plain text shows them: in single quotes, or in double
// quotes where they hold a single one, or in backquotes where they hold both.
std::string quoted(std::string_view code) {
  const char q = code.find('\'') == std::string_view::npos  ? '\''
                 : code.find('"') == std::string_view::npos ? '"'
                                                            : '`';
  std::string out(1, q);
  out += code;
  out += q;
  return out;
}

// A token as the explanation shows it: printable ASCII as it is, any other
// byte as \xNN, and no more than kTokenShown bytes of it.
constexpr std::size_t kTokenShown = 40;

std::string shown_token(std::string_view token) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < token.size() && i < kTokenShown; ++i) {
    const auto c = static_cast<unsigned char>(token[i]);
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (token.size() > kTokenShown) out += "...";
  return out;
}

// ---------------------------------------------------------------------------
// docs/messages.md as plain text

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// A decimal number at the start of `s`, which it leaves behind; -1 if none.
int take_number(std::string_view& s) {
  int n = -1;
  std::size_t i = 0;
  while (i < s.size() && i < 6 && s[i] >= '0' && s[i] <= '9')
    n = (n < 0 ? 0 : n * 10) + (s[i++] - '0');
  s.remove_prefix(i);
  return n;
}

// A heading "### N : TEXT" or "### A to B : TEXT": whether it describes
// `site`, and its text.
bool heading_of(std::string_view line, int site, std::string_view& text) {
  if (!starts_with(line, "### ")) return false;
  line.remove_prefix(4);
  const int first = take_number(line);
  int last = first;
  if (starts_with(line, " to ")) {
    line.remove_prefix(4);
    last = take_number(line);
  }
  if (first < 0 || last < first || !starts_with(line, " : ")) return false;
  if (site < first || site > last) return false;
  text = line.substr(3);
  return true;
}

// Markdown as plain text: code spans quoted, links as their text, strong
// emphasis as its words. With `keep`, the blanks inside code are written as
// kKeptBlank, so that no line is broken there.
constexpr char kKeptBlank = '\x01';

std::string plain(std::string_view line, bool keep = false) {
  std::string out;
  for (std::size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == '`') {
      const std::size_t end = line.find('`', i + 1);
      if (end != std::string_view::npos) {
        std::string code = quoted(line.substr(i + 1, end - i - 1));
        if (keep) std::replace(code.begin(), code.end(), ' ', kKeptBlank);
        out += code;
        i = end + 1;
        continue;
      }
    } else if (c == '[') {
      const std::size_t close = line.find("](", i + 1);
      const std::size_t end = close == std::string_view::npos ? close : line.find(')', close);
      if (end != std::string_view::npos) {
        out += plain(line.substr(i + 1, close - i - 1), keep);
        i = end + 1;
        continue;
      }
    } else if (c == '*' && i + 1 < line.size() && line[i + 1] == '*') {
      i += 2;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// The cells of a table row "| a | b |", as written.
std::vector<std::string_view> cells(std::string_view row) {
  std::vector<std::string_view> out;
  if (!starts_with(row, "|")) return out;
  row.remove_prefix(1);
  while (!row.empty()) {
    std::size_t end = row.find('|');
    if (end == std::string_view::npos) break;
    std::string_view cell = row.substr(0, end);
    while (!cell.empty() && cell.front() == ' ') cell.remove_prefix(1);
    while (!cell.empty() && cell.back() == ' ') cell.remove_suffix(1);
    out.push_back(cell);
    row.remove_prefix(end + 1);
  }
  return out;
}

// A code span alone ("`x`") as its code; anything else as it is.
std::string_view unquoted(std::string_view cell) {
  if (cell.size() >= 2 && cell.front() == '`' && cell.back() == '`')
    return cell.substr(1, cell.size() - 2);
  return cell;
}

// The lines of the site's entry: from its heading to the next heading.
// Empty when the document has none.
std::vector<std::string_view> entry_lines(std::string_view doc, int site, std::string_view& text) {
  std::vector<std::string_view> lines = split_lines(doc);
  std::vector<std::string_view> entry;
  bool in = false, fenced = false;
  for (std::string_view line : lines) {
    if (!fenced && starts_with(line, "#")) {
      if (in) break;
      in = heading_of(line, site, text);
      continue;
    }
    if (starts_with(line, "```")) fenced = !fenced;
    if (in) entry.push_back(line);
  }
  return entry;
}

// A paragraph of Markdown as plain text, its lines filled again up to
// kWidth columns (links and code spans make them shorter than written).
constexpr std::size_t kWidth = 78;

void add_paragraph(std::string& out, const std::string& markdown) {
  if (markdown.empty()) return;
  const std::string text = plain(markdown, true);
  std::size_t column = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(i, end - i);
    std::replace(word.begin(), word.end(), kKeptBlank, ' ');
    if (!word.empty()) {
      if (column > 0 && column + 1 + word.size() > kWidth) {
        out += '\n';
        column = 0;
      } else if (column > 0) {
        out += ' ';
        ++column;
      }
      out += word;
      column += word.size();
    }
    i = end + 1;
  }
  out += '\n';
}

void add_example(std::string& out, std::string_view code) {
  out += "Example:\n    ";
  out += code;
  out += '\n';
}

}  // namespace

std::string entry_text(std::string_view doc, int site) {
  std::string_view text;
  const std::vector<std::string_view> lines = entry_lines(doc, site, text);
  if (text.empty()) return "";
  std::string out = std::to_string(site) + " : " + std::string(text) + "\n\n";
  std::string paragraph;  // the lines of prose being gathered
  const auto end_paragraph = [&] {
    add_paragraph(out, paragraph);
    paragraph.clear();
  };
  bool fenced = false;
  std::vector<std::string_view> header;  // of the table being read
  for (std::string_view line : lines) {
    const bool prose = !fenced && !line.empty() && !starts_with(line, "```") &&
                       !starts_with(line, "|") && !starts_with(line, "- ");
    if (prose) {
      if (!paragraph.empty()) paragraph += ' ';
      paragraph += line;
      continue;
    }
    end_paragraph();
    if (starts_with(line, "```")) {
      // A source block is an example, a block of the message line what it
      // gives.
      fenced = !fenced;
      const std::string_view tag = fenced ? line.substr(3) : std::string_view();
      if (starts_with(tag, "mac")) out += "Example:\n";
      if (starts_with(tag, "msg")) out += "Message:\n";
      continue;
    }
    if (fenced) {
      out += "    ";
      out += line;
      out += '\n';
      continue;
    }
    if (starts_with(line, "|")) {
      // A table of sites and their examples gives this site's example; any
      // other table its rows, the cells apart by two blanks.
      const std::vector<std::string_view> row = cells(line);
      const bool first = header.empty();
      if (first) header = row;
      const auto column = [&](std::string_view name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) -
                                        header.begin());
      };
      const std::size_t at = column("site"), example = column("example");
      const bool of_sites = at < header.size() && example < header.size();
      if (!row.empty() && starts_with(row[0], "-")) continue;
      if (of_sites) {
        if (!first && at < row.size() && example < row.size() && row[at] == std::to_string(site))
          add_example(out, unquoted(row[example]));
        continue;
      }
      std::string joined;
      for (std::string_view cell : row) {
        if (!joined.empty()) joined += "  ";
        joined += plain(cell);
      }
      out += joined;
      out += '\n';
      continue;
    }
    header.clear();
    if (starts_with(line, "- Example: ")) {
      add_example(out, unquoted(line.substr(11)));
      continue;
    }
    if (starts_with(line, "- Token: ")) {
      out += plain(line.substr(2));
      out += '\n';
      continue;
    }
    if (starts_with(line, "- ")) {
      out += plain(line);
      out += '\n';
      continue;
    }
    // No two blank lines in a row (a table left out leaves its blank lines).
    if (!out.ends_with("\n\n")) out += '\n';
  }
  end_paragraph();
  while (out.ends_with("\n\n")) out.pop_back();
  return out;
}

std::string entry_first_sentence(std::string_view doc, int site) {
  std::string_view text;
  const std::vector<std::string_view> lines = entry_lines(doc, site, text);
  // The first paragraph of prose, a line that names the token left out.
  std::string raw;
  for (std::string_view line : lines) {
    if (line.empty()) {
      if (!raw.empty()) break;
      continue;
    }
    if (starts_with(line, "Token:") || starts_with(line, "- Token:")) continue;
    if (starts_with(line, "```") || starts_with(line, "|") || starts_with(line, "- ")) break;
    if (!raw.empty()) raw += ' ';
    raw += line;
  }
  const std::string paragraph = plain(raw);
  const std::size_t end = paragraph.find(". ");
  return end == std::string::npos ? paragraph : paragraph.substr(0, end + 1);
}

const char* site_explanation(int site) {
  const Explanation* e = explanation_of(site);
  return e != nullptr ? e->text : "";
}

std::string explain_site(int site, std::string_view token) {
  const Explanation* e = explanation_of(site);
  if (e == nullptr) return "";
  const std::string_view text = e->text;
  if (token.empty() || e->names == nullptr) return std::string(text);
  const std::size_t at = text.find(e->names) + std::string_view(e->names).size();
  std::string out(text.substr(0, at));
  out += ' ';
  out += quoted(shown_token(token));
  out += text.substr(at);
  return out;
}

int edit_distance(std::string_view a, std::string_view b) {
  // Three rows of the table: the distances of the prefixes of a against
  // those of b, for the row before the last, the last and this one.
  const std::size_t n = b.size();
  std::vector<int> before(n + 1), last(n + 1), row(n + 1);
  for (std::size_t j = 0; j <= n; ++j) last[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= n; ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      int d = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d = std::min(d, before[j - 2] + 1);
      row[j] = d;
    }
    std::swap(before, last);
    std::swap(last, row);
  }
  return last[n];
}

std::optional<std::size_t> nearest_name(std::string_view token,
                                        std::span<const Candidate> candidates, int stop_line) {
  constexpr int kMost = 2;
  std::optional<std::size_t> best;
  int best_distance = 0;
  // How far from the stop line a definition is: above it (or on it) before
  // any below it, each the nearer the better.
  const auto remoteness = [&](const Candidate& c) {
    const long apart = static_cast<long>(c.def_line) - stop_line;
    return std::pair<bool, long>(apart > 0, apart > 0 ? apart : -apart);
  };
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    const auto length_apart = static_cast<long>(c.name.size()) - static_cast<long>(token.size());
    if (std::labs(length_apart) > kMost || c.name == token) continue;
    const int d = edit_distance(token, c.name);
    if (d > kMost || static_cast<std::size_t>(d) >= token.size()) continue;
    if (!best || d < best_distance ||
        (d == best_distance && remoteness(c) < remoteness(candidates[*best]))) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

}  // namespace orvik
