// Folding ranges: the parts of each if/else/endif, the label blocks, and
// runs of comment lines. A range ends on the line before the statement that
// closes it, so that `else` and `endif` stay in sight.
#include "handlers.hpp"

namespace orvik::lsp {

json Analysis::folding_ranges() const {
  json out = json::array();
  auto fold = [&](std::size_t first, std::size_t last, const char* kind) {
    if (last <= first) return;
    json r = {{"startLine", first}, {"endLine", last}};
    if (kind) r["kind"] = kind;
    out.push_back(std::move(r));
  };
  std::vector<std::size_t> open;  // the if or else in force, innermost last
  std::size_t comments = 0, run = 0;
  const std::size_t lines = index_.lines();
  for (std::size_t l = 0; l < lines; ++l) {
    if (conditional_line(l)) {
      const std::string n = statement_of(l);
      if (n == "if") {
        open.push_back(l);
      } else if ((n == "else" || n == "endif") && !open.empty()) {
        fold(open.back(), l - 1, nullptr);
        open.pop_back();
        if (n == "else") open.push_back(l);
      }
    }
    const bool comment_only = comment_line(l);
    if (comment_only) {
      if (run++ == 0) comments = l;
    } else {
      if (run > 1) fold(comments, l - 1, "comment");
      run = 0;
    }
  }
  if (run > 1) fold(comments, lines - 1, "comment");
  for (std::size_t k = 0; k < block_starts_.size(); ++k) {
    std::size_t last = k + 1 < block_starts_.size() ? block_starts_[k + 1] - 1 : lines - 1;
    while (last > block_starts_[k] && index_.end(last) == index_.begin(last)) --last;
    fold(block_starts_[k], last, "region");
  }
  return out;
}

void add_folding(Handlers& h) {
  h.document(
      "textDocument/foldingRange",
      [](const RequestContext& c) { return c.analysis.folding_ranges(); }, json::array(),
      Cost::Long);
  h.capability("foldingRangeProvider", true);
}

}  // namespace orvik::lsp
