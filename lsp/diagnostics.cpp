// The diagnostics: the error a run stopped at, at the token it points at (or
// its line), with the core's English help; then the run's warnings.
#include <algorithm>

#include "analysis.hpp"

namespace orvik::lsp {

Stop stop_of(const ToolResult& r) {
  Stop s{r.site, r.line, r.text, r.limit_hit, r.token_span, r.explanation, r.suggestion, {}};
  for (const Warning& w : r.warnings) s.warnings.push_back(w.text);
  return s;
}

namespace {

json range_of(std::string_view text, const LineIndex& index, Encoding enc, std::size_t line,
              std::size_t begin, std::size_t end) {
  return {{"start", {{"line", line}, {"character", index.column(text, line, begin, enc)}}},
          {"end", {{"line", line}, {"character", index.column(text, line, end, enc)}}}};
}

}  // namespace

json stop_diagnostics(const Stop& stop, std::string_view text, const LineIndex& index, Encoding enc,
                      const std::string& messages_url) {
  json out = json::array();
  if (stop.site != 0) {
    std::size_t line, b, e;
    if (!stop.token.empty() && static_cast<std::size_t>(stop.token.line) <= index.lines()) {
      // The token's own bytes; an empty one (at a line's end) still marks a
      // character where there is one.
      line = static_cast<std::size_t>(stop.token.line - 1);
      const std::size_t lb = index.begin(line), le = index.end(line);
      b = std::min(lb + static_cast<std::size_t>(std::max(stop.token.begin, 0)), le);
      e = std::min(lb + static_cast<std::size_t>(std::max(stop.token.end, 0)), le);
      if (e < b) e = b;
    } else {
      // After the last line (an if left open, the files at the end) the
      // message names the line after it; the line's text without its indent.
      line = static_cast<std::size_t>(std::max(stop.line, 1) - 1);
      line = std::min(line, index.lines() - 1);
      b = index.begin(line);
      e = index.end(line);
      while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
      if (b == e) b = index.begin(line);
    }
    std::string message = stop.text;
    if (stop.limit_hit)
      message += " (an output file would pass " + std::to_string(kToolFileLimit >> 20) +
                 " MiB, the limit of a run in the editor)";
    if (!stop.explanation.empty()) message += "\n" + stop.explanation;
    if (!stop.suggestion.empty()) message += "\n" + stop.suggestion;
    json d = {{"range", range_of(text, index, enc, line, b, e)},
              {"severity", 1},
              {"code", stop.site},
              {"source", "orvik"},
              {"message", message}};
    if (!messages_url.empty())
      d["codeDescription"] = {{"href", messages_url + "#" + message_anchor(stop.site, stop.text)}};
    out.push_back(std::move(d));
  }
  // Warnings concern the whole program: they stand at its first line.
  for (const std::string& w : stop.warnings)
    out.push_back({{"range", range_of(text, index, enc, 0, 0, 0)},
                   {"severity", 2},
                   {"source", "orvik"},
                   {"message", w}});
  return out;
}

}  // namespace orvik::lsp
