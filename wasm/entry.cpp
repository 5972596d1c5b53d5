// The playground's entry into the core: one call assembles the bytes the page
// hands over and leaves the outcome in a block the page reads and then
// releases. The metadata is compact JSON; the files stay where the run left
// them and are read straight out of the module's memory. Every object has
// named fields: the message line, the token at fault with its explanation and
// suggestion, the warnings, the limits, the files, the symbols and the
// records (lines with their parts, references and definitions, each with its
// span: the line and the byte offsets within it), where each line starts and
// the names visible at each line.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <vector>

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

// An object's fields: `"name":` with a comma before all but the first.
class Fields {
 public:
  explicit Fields(std::string& out) : out_(out) { out_.push_back('{'); }
  std::string& operator()(const char* name) {
    if (!first_) out_.push_back(',');
    first_ = false;
    out_.push_back('"');
    out_ += name;
    out_ += "\":";
    return out_;
  }
  void number(const char* name, long long n) { put_number((*this)(name), n); }
  void string(const char* name, const std::string& s) { put_string((*this)(name), s); }
  void boolean(const char* name, bool b) { (*this)(name) += b ? "true" : "false"; }
  void close() { out_.push_back('}'); }

 private:
  std::string& out_;
  bool first_ = true;
};

// The elements of an array, each written by `one`.
template <class List, class One>
void put_array(std::string& out, const List& list, One one) {
  out.push_back('[');
  bool first = true;
  for (const auto& item : list) {
    if (!first) out.push_back(',');
    first = false;
    one(item);
  }
  out.push_back(']');
}

const char* line_kind_name(orvik::LineKind k) {
  using orvik::LineKind;
  switch (k) {
    case LineKind::Blank: return "blank";
    case LineKind::Label: return "label";
    case LineKind::Instruction: return "instruction";
    case LineKind::Directive: return "directive";
    case LineKind::Assignment: return "assignment";
    case LineKind::Conditional: return "conditional";
    case LineKind::LabelBlock: return "labelBlock";
    case LineKind::Unknown: return "unknown";
  }
  return "";
}

const char* part_kind_name(orvik::PartKind k) {
  using orvik::PartKind;
  switch (k) {
    case PartKind::Label: return "label";
    case PartKind::Head: return "head";
    case PartKind::Operand: return "operand";
    case PartKind::Comment: return "comment";
    case PartKind::Number: return "number";
    case PartKind::String: return "string";
  }
  return "";
}

const char* warning_kind_name(orvik::WarningKind k) {
  using orvik::WarningKind;
  switch (k) {
    case WarningKind::TooManyWords: return "tooManyWords";
    case WarningKind::OutsidePlaceholders: return "outsidePlaceholders";
    case WarningKind::NoPlaceholder: return "noPlaceholder";
  }
  return "";
}

// What the page checks and shows of the core's limits.
void put_limits(std::string& j) {
  Fields f(j);
  f.number("memoryWords", orvik::kMemoryWords);
  f.number("fileLimit", static_cast<long long>(orvik::kToolFileLimit));
  f.number("depthMin", static_cast<long long>(orvik::kDepthMin));
  f.number("depthMax", static_cast<long long>(orvik::kDepthMax));
  f.string("sourceExtension", std::string(orvik::kSourceExtension));
  // The names of the files that do not follow the source's name.
  f.string("imageName", std::string(orvik::kImageName));
  f.string("templateName", std::string(orvik::kTemplateName));
  f.string("filledName", std::string(orvik::kFilledName));
  // The formats in the order of the bits of orvik_run's `formats`.
  put_array(f("formats"), orvik::kFormats, [&](const orvik::FormatInfo& x) {
    Fields g(j);
    g.string("name", x.name);
    g.string("extension", x.extension);
    g.boolean("padded", x.padded);
    g.close();
  });
  f.close();
}

void put_span(Fields& f, const orvik::Span& s) {
  f.number("line", s.line);
  f.number("begin", s.begin);
  f.number("end", s.end);
}

template <class List>
void put_numbers(std::string& out, const List& list) {
  put_array(out, list, [&](auto n) { put_number(out, static_cast<long long>(n)); });
}

// The names visible at each line, as the core's lookups find them: per line
// its scope and how many of the @-names it sees; per scope its locals and
// its label block; per block the entries visible in all of it.
void put_visible(std::string& j, const orvik::ToolResult& r) {
  const orvik::VisibleNames v = orvik::visible_names(r);
  Fields f(j);
  put_array(f("blocks"), v.blocks, [&](const std::vector<int>& b) { put_numbers(j, b); });
  put_array(f("scopes"), v.scopes, [&](const orvik::VisibleNames::Scope& s) {
    Fields g(j);
    g.number("block", s.block);
    put_numbers(g("locals"), s.locals);
    g.close();
  });
  put_numbers(f("atNames"), v.at_names);
  std::vector<int> scope, at;
  for (const orvik::VisibleNames::Line& l : v.lines) {
    scope.push_back(l.scope);
    at.push_back(l.at);
  }
  put_numbers(f("lineScope"), scope);
  put_numbers(f("lineAt"), at);
  f.close();
}

void describe(Outcome& o, const std::string& usage, const std::string& name) {
  const orvik::ToolResult& r = o.result;
  std::string& j = o.json;
  Fields f(j);
  f.string("usage", usage);
  f.number("site", r.site);
  f.number("message", r.message);
  f.string("text", r.text);
  f.number("line", r.line);
  if (r.token_span.empty()) {
    f("token") += "null";
  } else {
    Fields t(f("token"));
    put_span(t, r.token_span);
    t.string("bytes", r.token);
    t.close();
  }
  f.string("explanation", r.explanation);
  f.string("suggestion", r.suggestion);
  put_array(f("warnings"), r.warnings, [&](const orvik::Warning& w) {
    Fields g(j);
    g.string("kind", warning_kind_name(w.kind));
    g.string("text", w.text);
    g.close();
  });
  f.number("words", static_cast<long long>(r.words));
  f.boolean("limitHit", r.limit_hit);
  f.string("unwritten", r.unwritten);
  f.string("console", r.console);
  f.number("pass", r.records.pass);
  // The source's name without its extension: the outputs' names, and any
  // the page makes alike, follow it.
  f.string("stem", orvik::with_extension(name, ""));
  put_limits(f("limits"));
  put_array(f("files"), r.files, [&](const orvik::ToolFile& x) {
    Fields g(j);
    g.string("name", x.name);
    g.string("role", x.role);
    g.number("ptr", static_cast<long long>(reinterpret_cast<uintptr_t>(x.bytes.data())));
    g.number("size", static_cast<long long>(x.bytes.size()));
    g.close();
  });
  put_array(f("symbols"), r.symbols, [&](const orvik::ToolSymbol& s) {
    Fields g(j);
    g.number("entry", s.entry);
    g.string("name", s.name);
    g.number("kind", s.kind);
    g.number("value", s.value);
    g.number("line", s.line);
    g.number("block", s.block);
    g.number("scope", s.scope);
    g.boolean("commandLine", s.command_line);
    g.close();
  });
  put_array(f("lines"), r.records.lines, [&](const orvik::LineRecord& l) {
    Fields g(j);
    g.number("line", l.line);
    g.number("address", l.address);
    g.number("offset", static_cast<long long>(l.offset));
    g.number("bytes", static_cast<long long>(l.bytes));
    g.number("listLine", l.list_line);
    g.boolean("off", l.off);
    g.string("kind", line_kind_name(l.kind));
    put_array(g("parts"), r.records.parts_of(l), [&](const orvik::LinePart& p) {
      Fields h(j);
      h.string("kind", part_kind_name(p.kind));
      h.number("begin", p.begin);
      h.number("end", p.end);
      h.close();
    });
    g.close();
  });
  put_array(f("refs"), r.records.refs, [&](const orvik::RefRecord& x) {
    Fields g(j);
    put_span(g, x.span);
    g.string("name", x.name);
    g.number("entry", x.entry);
    g.number("defLine", x.def_line);
    g.number("value", x.value);
    g.close();
  });
  put_array(f("defs"), r.records.defs, [&](const orvik::DefRecord& x) {
    Fields g(j);
    g.number("entry", x.entry);
    put_span(g, x.span);
    g.number("kind", x.kind);
    g.number("value", x.value);
    g.close();
  });
  put_numbers(f("lineStarts"), r.line_starts);
  put_visible(f("visible"), r);
  f.close();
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
    describe(*o, usage, in.file_name);
    return o;
  } catch (const std::exception&) {
    delete o;
    return nullptr;
  }
}

// The limits alone, as every outcome has them, for a page that has run
// nothing yet: compact JSON that stays until the module ends.
EMSCRIPTEN_KEEPALIVE const char* orvik_limits() {
  static const std::string limits = [] {
    std::string j;
    put_limits(j);
    return j;
  }();
  return limits.c_str();
}

// The statement names (instructions and directives) from the core's table,
// for the page's completion: name, kind, operand form, one line of English.
EMSCRIPTEN_KEEPALIVE const char* orvik_statements() {
  static const std::string statements = [] {
    std::string j;
    put_array(j, orvik::mnemonics(), [&](const orvik::Mnemonic& m) {
      Fields f(j);
      f.string("name", std::string(m.name));
      f.string("kind", m.kind == orvik::MnemonicKind::kInstruction ? "instruction" : "directive");
      f.string("form", std::string(m.form));
      f.string("description", std::string(m.description));
      f.close();
    });
    return j;
  }();
  return statements.c_str();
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
