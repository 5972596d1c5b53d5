// Formatting: labels from column 0, the statement at column 8, its operands
// at column 16 and the comment at column 40, each at least one blank after
// the field before it, as the examples are written. Only the blanks between
// the fields change (and a label's colons are written together), so what the
// source assembles to stays the same; comment-only and blank lines, lines
// with a quote left open, and the lines from a stop on stay as they are.
#include "handlers.hpp"

namespace orvik::lsp {

namespace {

constexpr std::size_t kColumns[] = {0, 8, 16};
constexpr std::size_t kCommentColumn = 40;
// The longest line the reader takes.
constexpr std::size_t kLongestLine = 159;

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

void pad_to(std::string& out, std::size_t column) {
  if (out.size() < column)
    out.append(column - out.size(), ' ');
  else if (!out.empty())
    out.push_back(' ');
}

}  // namespace

std::optional<std::string> Analysis::formatted_line(std::size_t l) const {
  const LineRecord* rec = line_rec_[l];
  const LineKind kind = rec ? rec->kind : LineKind::Blank;
  if (kind == LineKind::Blank || kind == LineKind::Unknown) return std::nullopt;
  if (site_ != 0 && static_cast<std::size_t>(line_) <= l + 1) return std::nullopt;
  const std::string_view line(text_.data() + index_.begin(l), index_.end(l) - index_.begin(l));
  if (line.find('\0') != std::string_view::npos) return std::nullopt;
  auto slice = [&](std::size_t b, std::size_t e) {
    return std::string_view(text_.data() + b, e - b);
  };
  // What stands between two parts, blanks left out.
  auto between = [&](std::size_t b, std::size_t e) {
    std::string out;
    for (char c : slice(b, e))
      if (!blank(c)) out.push_back(c);
    return out;
  };
  const std::vector<Part> parts = parts_of(l);
  std::string labels;
  std::size_t head_b = 0, head_e = 0, comment = index_.end(l);
  bool head = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& p = parts[i];
    if (p.kind == PartKind::String && p.end == index_.end(l) &&
        (p.end - p.begin < 2 || text_[p.end - 1] != text_[p.begin]))
      return std::nullopt;  // a quote left open
    if (p.kind == PartKind::Label) {
      const std::size_t next = i + 1 < parts.size() ? parts[i + 1].begin : index_.end(l);
      const std::string colons = between(p.end, next);
      if (colons != ":" && colons != "::") return std::nullopt;
      if (!labels.empty()) labels += ' ';
      labels += slice(p.begin, p.end);
      labels += colons;
    } else if (p.kind == PartKind::Head && !head) {
      head = true;
      head_b = p.begin;
      head_e = p.end;
    } else if (p.kind == PartKind::Comment) {
      comment = p.begin;
    }
  }
  std::vector<std::string_view> fields;
  std::string_view rest = head ? trimmed(slice(head_e, comment)) : std::string_view();
  if (kind == LineKind::Assignment) {
    if (!head || rest.empty() || rest[0] != '=') return std::nullopt;
    rest.remove_prefix(1);
    rest = trimmed(rest);
    const bool global = !rest.empty() && rest[0] == '=';
    if (global) rest = trimmed(rest.substr(1));
    if (!labels.empty()) fields.push_back(labels);
    fields.push_back(slice(head_b, head_e));
    fields.push_back(global ? "==" : "=");
  } else {
    fields.push_back(labels);
    if (head) fields.push_back(slice(head_b, head_e));
  }
  if (!rest.empty()) fields.push_back(rest);
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].empty()) continue;
    pad_to(out, i < 3 ? kColumns[i] : 0);
    out += fields[i];
  }
  if (comment < index_.end(l)) {
    pad_to(out, kCommentColumn);
    out += slice(comment, index_.end(l));
  }
  if (out.size() > kLongestLine && out.size() > line.size()) return std::nullopt;
  return out;
}

json Analysis::formatting(Encoding enc) const {
  json edits = json::array();
  for (std::size_t l = 0; l < index_.lines(); ++l) {
    const std::optional<std::string> f = formatted_line(l);
    if (!f ||
        *f == std::string_view(text_.data() + index_.begin(l), index_.end(l) - index_.begin(l)))
      continue;
    edits.push_back({{"range", line_range(l, enc)}, {"newText", *f}});
  }
  return edits;
}

void add_format(Handlers& h) {
  h.document(
      "textDocument/formatting",
      [](const RequestContext& c) { return c.analysis.formatting(c.enc); }, json::array(),
      Cost::Long);
  h.capability("documentFormattingProvider", true);
}

}  // namespace orvik::lsp
