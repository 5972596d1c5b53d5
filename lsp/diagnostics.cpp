// The diagnostics: the error a run stopped at, at its line.
#include <algorithm>

#include "analysis.hpp"

namespace orvik::lsp {

json stop_diagnostics(const Stop& stop, std::string_view text, const LineIndex& index, Encoding enc,
                      const std::string& messages_url) {
  json out = json::array();
  if (stop.site == 0) return out;
  // After the last line (an if left open, the files at the end) the message
  // names the line after it.
  std::size_t line = static_cast<std::size_t>(std::max(stop.line, 1) - 1);
  line = std::min(line, index.lines() - 1);
  std::size_t b = index.begin(line);
  const std::size_t e = index.end(line);
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  if (b == e) b = index.begin(line);
  std::string message = stop.text;
  if (stop.limit_hit)
    message += " (an output file would pass 16 MiB, the limit of a run in the editor)";
  json range = {{"start", {{"line", line}, {"character", index.column(text, line, b, enc)}}},
                {"end", {{"line", line}, {"character", index.column(text, line, e, enc)}}}};
  json d = {{"range", std::move(range)},
            {"severity", 1},
            {"code", stop.site},
            {"source", "orvik"},
            {"message", message}};
  if (!messages_url.empty())
    d["codeDescription"] = {{"href", messages_url + "#" + message_anchor(stop.site, stop.text)}};
  out.push_back(std::move(d));
  return out;
}

}  // namespace orvik::lsp
