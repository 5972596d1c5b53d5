// Formatting: labels from column 0, the statement at column 8, its operands
// at column 16 and the comment at column 40, each at least one blank after
// the field before it, as the examples are written. Only the blanks between
// the fields change (and a label's colons are written together), so what the
// source assembles to stays the same; comment-only and blank lines, and lines
// with quoted or parenthesised text running over their end, stay as they are.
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
  const LineParts& p = parts_[l];
  const std::string_view line(text_.data() + index_.begin(l), index_.end(l) - index_.begin(l));
  if (p.bad || p.open || line.find('\0') != std::string_view::npos) return std::nullopt;
  if (p.labels.empty() && p.head == Head::None) return std::nullopt;  // blank or comment only
  auto slice = [&](std::size_t b, std::size_t e) {
    return std::string_view(text_.data() + b, e - b);
  };
  std::string labels;
  for (const Label& lb : p.labels) {
    if (!labels.empty()) labels += ' ';
    labels += slice(lb.token.begin, lb.token.end);
    labels += lb.global ? "::" : ":";
  }
  const std::size_t rest_end = p.comment == std::string::npos ? index_.end(l) : p.comment;
  const std::string_view operands = trimmed(slice(std::min(p.operands, rest_end), rest_end));
  std::vector<std::string_view> fields;
  if (p.head == Head::Assign) {
    if (!labels.empty()) fields.push_back(labels);
    fields.push_back(slice(p.name.begin, p.name.end));
    fields.push_back(p.global ? "==" : "=");
  } else {
    fields.push_back(labels);
    if (p.head == Head::Statement) fields.push_back(slice(p.name.begin, p.name.end));
  }
  if (!operands.empty()) fields.push_back(operands);
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].empty()) continue;
    pad_to(out, i < 3 ? kColumns[i] : 0);
    out += fields[i];
  }
  if (p.comment != std::string::npos) {
    pad_to(out, kCommentColumn);
    out += slice(p.comment, index_.end(l));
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
