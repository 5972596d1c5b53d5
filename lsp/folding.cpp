// Folding ranges: the parts of each if/else/endif, the label blocks, and
// runs of comment lines. A range ends on the line before the statement that
// closes it, so that `else` and `endif` stay in sight. Below a stop in pass 1
// the lines that stand as they stood fold as in the run that got further.
#include "handlers.hpp"

namespace orvik::lsp {

json Analysis::folding_ranges(const Analysis* earlier) const {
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
    // Below a stop in pass 1, a line that stands as it stood is read as the
    // run that got further read it.
    const Analysis& a = !line_rec_[l] && earlier && earlier->same_line(*this, l) ? *earlier : *this;
    if (a.conditional_line(l)) {
      const std::string n = a.statement_of(l);
      if (n == "if") {
        open.push_back(l);
      } else if ((n == "else" || n == "endif") && !open.empty()) {
        fold(open.back(), l - 1, nullptr);
        open.pop_back();
        if (n == "else") open.push_back(l);
      }
    }
    const bool comment_only = a.comment_line(l);
    if (comment_only) {
      if (run++ == 0) comments = l;
    } else {
      if (run > 1) fold(comments, l - 1, "comment");
      run = 0;
    }
  }
  if (run > 1) fold(comments, lines - 1, "comment");
  std::vector<std::size_t> blocks = block_starts_;
  if (earlier && site_ != 0)
    for (std::size_t b : earlier->block_starts_)
      if (!line_rec_[std::min(b, lines - 1)] && earlier->same_line(*this, b)) blocks.push_back(b);
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    std::size_t last = k + 1 < blocks.size() ? blocks[k + 1] - 1 : lines - 1;
    while (last > blocks[k] && index_.end(last) == index_.begin(last)) --last;
    fold(blocks[k], last, "region");
  }
  return out;
}

void add_folding(Handlers& h) {
  h.document(
      "textDocument/foldingRange",
      [](const RequestContext& c) { return c.analysis.folding_ranges(c.previous); }, json::array(),
      Cost::Long);
  h.capability("foldingRangeProvider", true);
}

}  // namespace orvik::lsp
