// The in-memory tool entry on the same input as the dialogue: it must end with
// the same message line and console text, hand back the files the dialogue
// leaves (all of them after "Normales Ende", else the list file of pass 2),
// and keep records that fit the run: consecutive lines whose code follows on
// in the BIN file, list lines inside the list file, references to entries of
// the table, spans that lie on their lines; and the token at fault, which
// the dialogue, keeping no records, finds too.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dialogue_check.hpp"
#include "tool.hpp"

namespace orvik::fuzzcheck {

// The source's lines as the reader counts them: an LF or a CR that no LF
// follows ends one, a CR before an LF is its last byte.
inline std::vector<std::string> reader_lines(const std::string& source) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char ch = source[i];
    if (ch == '\n' || (ch == '\r' && (i + 1 == source.size() || source[i + 1] != '\n'))) {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(ch);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Whether a span lies on a line of the source.
inline bool on_its_line(const std::vector<std::string>& lines, const Span& s) {
  return s.line >= 1 && static_cast<std::size_t>(s.line) <= lines.size() && s.begin >= 0 &&
         s.begin <= s.end &&
         static_cast<std::size_t>(s.end) <= lines[static_cast<std::size_t>(s.line - 1)].size();
}

// Empty when every rule held, else what broke. Inputs with a file fault
// are left to the dialogue's own checks.
inline std::string check_tool(const std::string& input) {
  const Case c = decode(input);
  if (c.fault != Fault::None) return {};
  const std::string name = typed_name(c.typed);

  MemFileSystem fs;
  fs.cap = kCap;
  fs.files[name + ".mac"] = c.source;
  fs.files["mem.org"] = c.templ;
  MemConsole con(c.typed);
  Result d{-1, -1, -1};
  try {
    d = std::make_unique<Assembler>(con, fs)->run_dialogue();
  } catch (const FileCapExceeded&) {
    return {};  // too big to check
  }
  if (d.site == 1) return {};  // the typed name names no file

  ToolInput in;
  in.source = c.source;
  in.file_name = name + ".mac";
  in.templ = c.templ;
  in.file_limit = kCap;
  in.records = true;
  const ToolResult t = assemble_in_memory(in);

  if (t.site != d.site || t.message != d.message || t.line != d.line)
    return "the tool run ends with site " + std::to_string(t.site) + " line " +
           std::to_string(t.line) + ", the dialogue with site " + std::to_string(d.site) +
           " line " + std::to_string(d.line);
  if (t.text != meld[t.message]) return "the tool run's text is not its message's";
  const std::vector<std::string> lines = reader_lines(c.source);
  if (t.token_span != d.token_span || t.token != d.token || t.suggestion != d.suggestion)
    return "the tool run's token is not the dialogue's";
  if (!t.token_span.empty()) {
    if (!on_its_line(lines, t.token_span)) return "the token lies off its line";
    if (t.token_span.line != t.line) return "the token is not on the stop's line";
    const std::string& text = lines[static_cast<std::size_t>(t.token_span.line - 1)];
    if (t.token != text.substr(static_cast<std::size_t>(t.token_span.begin),
                               static_cast<std::size_t>(t.token_span.end - t.token_span.begin)))
      return "the token is not the bytes of its span";
  } else if (!t.token.empty()) {
    return "a token without a span";
  }
  const std::string prompt = "Filename (ohne .mac): ";
  if (con.out.size() < t.console.size() ||
      con.out.compare(con.out.size() - t.console.size(), t.console.size(), t.console) != 0 ||
      con.out.compare(con.out.size() - t.console.size() - prompt.size(), prompt.size(), prompt) !=
          0)
    return "the tool run's console is not the dialogue's after the prompt";

  // The files in their order: list, BIN, image, filled template. (The
  // dialogue names them after the typed name, the tool after the file name.)
  std::vector<std::string> want;
  const std::string list = name + ".lst";
  if (d.site == 0) {
    for (const std::string& f :
         {list, name + ".bin", std::string("mem.mem"), std::string("mem.sch")})
      want.push_back(fs.files[f]);
  } else if (fs.has(list)) {
    want.push_back(fs.files[list]);
  }
  std::vector<std::string> got;
  for (const ToolFile& f : t.files) got.push_back(f.bytes);
  if (got != want) return "the tool run's files are not the dialogue's";

  // The records.
  const Records& r = t.records;
  if (r.pass != (t.site == 0 || fs.has(list) ? 2 : 1)) return "records of the wrong pass";
  uint64_t offset = 0;
  int list_line = 0;
  int list_lines = 0;
  if (!got.empty())
    for (char ch : got[0]) list_lines += ch == '\n';
  for (std::size_t i = 0; i < r.lines.size(); ++i) {
    const LineRecord& l = r.lines[i];
    if (l.line != static_cast<int>(i) + 1) return "line records are not consecutive";
    int part_end = 0;
    for (const LinePart& p : r.parts_of(l)) {
      if (!on_its_line(lines, Records::span_of(l, p))) return "a line's part lies off its line";
      if (p.begin < part_end && p.kind != PartKind::Number && p.kind != PartKind::String)
        return "a line's parts overlap";
      if (p.kind != PartKind::Number && p.kind != PartKind::String) part_end = p.end;
    }
    if (l.offset != offset) return "a line's code does not follow the line before";
    offset += l.bytes;
    if (l.list_line != 0) {
      if (r.pass != 2 || l.list_line <= list_line) return "list lines out of order";
      list_line = l.list_line;
      if (!got.empty() && list_line > list_lines + 1) return "a list line past the list file";
    }
  }
  if (t.site == 0 && offset != got[1].size())
    return "the line records do not add up to the BIN file";
  const int last_entry = t.symbols.empty() ? -1 : t.symbols.back().entry;
  const long source_lines = last_line(c.source);
  for (const RefRecord& ref : r.refs) {
    if (ref.line < 1 || ref.line > static_cast<int>(r.lines.size()))
      return "a reference outside the lines";
    if (ref.entry < -1 || ref.entry > last_entry) return "a reference to no entry";
    if (ref.def_line < 0 || ref.def_line > source_lines) return "a definition outside the source";
    if (!on_its_line(lines, ref.span) || ref.span.line != ref.line)
      return "a reference's name lies off its line";
  }
  for (const DefRecord& def : r.defs) {
    if (!on_its_line(lines, def.span)) return "a definition's name lies off its line";
    if (def.entry < 0 || def.entry > last_entry) return "a definition of no entry";
  }
  return {};
}

}  // namespace orvik::fuzzcheck
