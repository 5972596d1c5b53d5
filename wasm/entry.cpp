// The playground's entry into the core: one call assembles the bytes the page
// hands over and leaves the outcome in a block the page reads and then
// releases. The metadata is compact JSON; the files stay where the run left
// them and are read straight out of the module's memory.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "formats.hpp"
#include "tool.hpp"

namespace {

struct Outcome {
  orvik::ToolResult result;
  std::string json;
};

// A JSON string of bytes: each byte above 0x7f stands for the character of
// that code, so the page gets the bytes back whatever they are.
void put_string(std::string& out, const std::string& s) {
  static const char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7f) {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\u00";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  out.push_back('"');
}

void put_number(std::string& out, long long n) { out += std::to_string(n); }

// Numbers separated by commas.
void put_numbers(std::string& out, std::initializer_list<long long> ns) {
  const char* sep = "";
  for (long long n : ns) {
    out += sep;
    put_number(out, n);
    sep = ",";
  }
}

void describe(Outcome& o, const std::string& usage) {
  const orvik::ToolResult& r = o.result;
  std::string& j = o.json;
  j += "{\"usage\":";
  put_string(j, usage);
  j += ",\"site\":";
  put_number(j, r.site);
  j += ",\"message\":";
  put_number(j, r.message);
  j += ",\"text\":";
  put_string(j, r.text);
  j += ",\"line\":";
  put_number(j, r.line);
  j += ",\"words\":";
  put_number(j, static_cast<long long>(r.words));
  j += ",\"limitHit\":";
  j += r.limit_hit ? "true" : "false";
  j += ",\"unwritten\":";
  put_string(j, r.unwritten);
  j += ",\"console\":";
  put_string(j, r.console);
  j += ",\"pass\":";
  put_number(j, r.records.pass);
  j += ",\"files\":[";
  for (std::size_t i = 0; i < r.files.size(); ++i) {
    const orvik::ToolFile& f = r.files[i];
    if (i) j.push_back(',');
    j += "{\"name\":";
    put_string(j, f.name);
    j += ",\"ptr\":";
    put_number(j, static_cast<long long>(reinterpret_cast<uintptr_t>(f.bytes.data())));
    j += ",\"size\":";
    put_number(j, static_cast<long long>(f.bytes.size()));
    j.push_back('}');
  }
  // Symbols: [entry, name, kind, value, line, block, scope].
  j += "],\"symbols\":[";
  for (std::size_t i = 0; i < r.symbols.size(); ++i) {
    const orvik::ToolSymbol& s = r.symbols[i];
    if (i) j.push_back(',');
    j.push_back('[');
    put_number(j, s.entry);
    j.push_back(',');
    put_string(j, s.name);
    j.push_back(',');
    put_numbers(j, {s.kind, s.value, s.line, s.block, s.scope});
    j.push_back(']');
  }
  // Lines: [line, address, offset, bytes, list line].
  j += "],\"lines\":[";
  for (std::size_t i = 0; i < r.records.lines.size(); ++i) {
    const orvik::LineRecord& l = r.records.lines[i];
    if (i) j.push_back(',');
    j.push_back('[');
    put_numbers(j, {l.line, l.address, static_cast<long long>(l.offset),
                    static_cast<long long>(l.bytes), l.list_line});
    j.push_back(']');
  }
  j += "]}";
}

// The definitions, one `NAME[=VALUE]` per line; the first fault found, or "".
std::string read_definitions(const std::string& text, std::vector<orvik::Definition>& out) {
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(at, end - at);
    at = end + 1;
    if (item.empty()) continue;
    orvik::Definition d;
    if (std::string e = orvik::parse_definition(item, d); !e.empty()) return e;
    out.push_back(d);
  }
  return orvik::check_definitions(out);
}

}  // namespace

extern "C" {

// Assembles `source`; `templ_size` < 0 means no template. `formats` is a
// bit set over the formats in the order of kFormats; `depth` 0 for none.
// Returns the outcome (release it with orvik_release), or 0 when the run
// could not be made at all (memory ran out).
EMSCRIPTEN_KEEPALIVE Outcome* orvik_run(const char* source, int source_size, const char* templ,
                                        int templ_size, const char* name, int name_size,
                                        const char* defs, int defs_size, int formats, int depth) {
  Outcome* o = nullptr;
  try {
    o = new Outcome;
    orvik::ToolInput in;
    in.source.assign(source, static_cast<std::size_t>(source_size));
    if (templ_size >= 0) in.templ = std::string(templ, static_cast<std::size_t>(templ_size));
    in.file_name.assign(name, static_cast<std::size_t>(name_size));
    in.records = true;
    in.depth = depth > 0 ? static_cast<std::size_t>(depth) : 0;
    for (std::size_t i = 0; i < std::size(orvik::kFormats); ++i)
      if (formats & (1 << i)) in.formats.push_back(orvik::kFormats[i].format);
    const std::string usage =
        read_definitions(std::string(defs, static_cast<std::size_t>(defs_size)), in.definitions);
    if (usage.empty()) o->result = orvik::assemble_in_memory(in);
    describe(*o, usage);
    return o;
  } catch (const std::exception&) {
    delete o;
    return nullptr;
  }
}

EMSCRIPTEN_KEEPALIVE const char* orvik_json(const Outcome* o) { return o->json.data(); }
EMSCRIPTEN_KEEPALIVE int orvik_json_size(const Outcome* o) {
  return static_cast<int>(o->json.size());
}
EMSCRIPTEN_KEEPALIVE void orvik_release(Outcome* o) { delete o; }

EMSCRIPTEN_KEEPALIVE void* orvik_alloc(int size) {
  return ::operator new(static_cast<std::size_t>(size > 0 ? size : 1), std::nothrow);
}
EMSCRIPTEN_KEEPALIVE void orvik_free(void* p) { ::operator delete(p); }

}  // extern "C"
