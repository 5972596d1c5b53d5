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
    {0, 0, "", nullptr},
};

constexpr bool well_formed(std::span<const Explanation> table) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].first > table[i].last) return false;
    if (i > 0 && table[i].first <= table[i - 1].last) return false;
  }
  return true;
}
static_assert(well_formed(kExplanations), "runs of sites in increasing order");

const Explanation* explanation_of(int site) {
  const auto* it = std::lower_bound(std::begin(kExplanations), std::end(kExplanations), site,
                                    [](const Explanation& e, int n) { return e.last < n; });
  return it != std::end(kExplanations) && it->first <= site ? it : nullptr;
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
  text = line.substr(3);
  return first <= site && site <= last;
}

// Code as plain text shows it: in single quotes, or in double quotes where it
// holds a single one, or in backquotes where it holds both.
std::string quoted(std::string_view code) {
  const char q = code.find('\'') == std::string_view::npos  ? '\''
                 : code.find('"') == std::string_view::npos ? '"'
                                                            : '`';
  return q + std::string(code) + q;
}

// One line of Markdown as plain text: code spans quoted, links as their
// text, strong emphasis as its words.
std::string plain(std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == '`') {
      const std::size_t end = line.find('`', i + 1);
      if (end != std::string_view::npos) {
        out += quoted(line.substr(i + 1, end - i - 1));
        i = end + 1;
        continue;
      }
    } else if (c == '[') {
      const std::size_t close = line.find("](", i + 1);
      const std::size_t end = close == std::string_view::npos ? close : line.find(')', close);
      if (end != std::string_view::npos) {
        out += plain(line.substr(i + 1, close - i - 1));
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
  bool fenced = false;
  std::vector<std::string_view> header;  // of the table being read
  for (std::string_view line : lines) {
    if (starts_with(line, "```")) {
      fenced = !fenced;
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
      if (header.empty()) {
        header = row;
        continue;
      }
      if (!row.empty() && starts_with(row[0], "-")) continue;
      const auto column = [&](std::string_view name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) -
                                        header.begin());
      };
      const std::size_t at = column("site"), example = column("example");
      if (at < header.size() && example < header.size()) {
        if (at < row.size() && example < row.size() && row[at] == std::to_string(site))
          add_example(out, unquoted(row[example]));
        continue;
      }
      std::string joined;
      for (std::string_view cell : row) joined += (joined.empty() ? "" : "  ") + plain(cell);
      out += joined + '\n';
      continue;
    }
    header.clear();
    if (starts_with(line, "- Example: ")) {
      add_example(out, unquoted(line.substr(11)));
      continue;
    }
    // No two blank lines in a row (a table left out leaves its blank lines).
    if (line.empty() && out.size() >= 2 && out.ends_with("\n\n")) continue;
    out += plain(line);
    out += '\n';
  }
  while (out.ends_with("\n\n")) out.pop_back();
  return out;
}

std::string entry_first_sentence(std::string_view doc, int site) {
  std::string_view text;
  const std::vector<std::string_view> lines = entry_lines(doc, site, text);
  // The first paragraph of prose, a line that names the token left out.
  std::string paragraph;
  for (std::string_view line : lines) {
    if (line.empty()) {
      if (!paragraph.empty()) break;
      continue;
    }
    if (starts_with(line, "Token:")) continue;
    if (starts_with(line, "```") || starts_with(line, "|") || starts_with(line, "- ")) break;
    if (!paragraph.empty()) paragraph += ' ';
    paragraph += plain(line);
  }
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
  std::string text = e->text;
  if (token.empty() || e->names == nullptr) return text;
  const std::size_t at = text.find(e->names);
  if (at == std::string::npos) return text;
  text.insert(at + std::string_view(e->names).size(), " '" + shown_token(token) + "'");
  return text;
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
