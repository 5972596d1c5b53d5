// One whole dialogue in memory, made from arbitrary bytes, and the checks of
// everything that must hold after it whatever the bytes were: the console shows
// the banner, the prompt and exactly one message line of a site that exists,
// and the files present are the ones the stop point leaves behind.
//
// Input layout (the marker byte 0x01 separates the parts; every part but the
// source is optional):
//
//   source  0x01  typed name  0x01  mem.org  0x01  control bytes
//
// - source: the source file, stored under the name the dialogue derives from
//   the typed name (default typed name "t\n").
// - typed name: the bytes on standard input, as typed.
// - mem.org: the memory template (default kDefaultTemplate).
// - control bytes: c0 chooses a file fault (c0 % 8) and its file
//   ((c0 >> 3) % 4); c1 and c2 are the byte offset of a failing write (c1 +
//   256 * c2); when the top three bits of c0 are all set, c3 repeats the
//   source c3 * 32 times, up to kRepeatMax bytes, which reaches the limits of
//   the symbol table.
//
// The harness gives its in-memory files a size cap: a run whose output would
// grow beyond it ends with FileCapExceeded and is counted as too big to check.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../tests/banner.hpp"
#include "io.hpp"
#include "memio.hpp"
#include "messages.hpp"
#include "orvik.hpp"

namespace orvik::fuzzcheck {

inline constexpr char kMarker = '\x01';
inline constexpr std::size_t kCap = 256 * 1024;
inline constexpr std::size_t kRepeatMax = 64 * 1024;
inline constexpr const char* kDefaultTemplate = "mem ?0000 ?0115\n?0100\n";

// The message number of each site, or -1 for a number that no place uses.
inline int site_message(int site) {
  const SiteInfo* info = site_info(site);
  return info ? info->message : -1;
}

// Whether the dialogue can reach a site at all: not the evaluator's internal
// check, and not the file limit, which only in-memory tools set.
inline bool reachable(const SiteInfo& s) {
  return s.cause != Cause::Internal && s.stage != Stage::Limit;
}

inline const char* banner_and_prompt() { return test::kBannerAndPrompt; }

// A fault of the file layer, chosen by the control bytes.
enum class Fault {
  None,
  FailAt,      // writes to the file fail from the offset on
  FailClose,   // the file's close fails
  LockWrite,   // the file cannot be created
  ReadFail,    // file 0: the source cannot be opened again for pass 2;
               // file 1: the BIN file cannot be read back;
               // files 2, 3: the source cannot be opened at all
  NoSource,    // there is no source file
  NoTemplate,  // there is no mem.org
};

// The four output files, by the number the control byte gives them.
enum OutFile { kList = 0, kBin = 1, kMem = 2, kSch = 3 };

struct Case {
  std::string source;
  std::string typed = "t\n";
  std::string templ = kDefaultTemplate;
  Fault fault = Fault::None;
  int file = 0;
  std::size_t offset = 0;
};

inline Case decode(const std::string& input) {
  Case c;
  std::size_t m1 = input.find(kMarker);
  c.source = input.substr(0, m1);
  if (m1 == std::string::npos) return c;
  std::size_t m2 = input.find(kMarker, m1 + 1);
  c.typed = input.substr(m1 + 1, m2 == std::string::npos ? std::string::npos : m2 - m1 - 1);
  if (m2 == std::string::npos) return c;
  std::size_t m3 = input.find(kMarker, m2 + 1);
  c.templ = input.substr(m2 + 1, m3 == std::string::npos ? std::string::npos : m3 - m2 - 1);
  if (m3 == std::string::npos) return c;
  const std::string ctl = input.substr(m3 + 1);
  auto byte = [&](std::size_t i) -> unsigned {
    return i < ctl.size() ? static_cast<unsigned char>(ctl[i]) : 0u;
  };
  static const Fault kFaults[8] = {Fault::None,       Fault::FailAt,   Fault::FailClose,
                                   Fault::LockWrite,  Fault::ReadFail, Fault::NoSource,
                                   Fault::NoTemplate, Fault::None};
  c.fault = kFaults[byte(0) % 8];
  c.file = static_cast<int>((byte(0) >> 3) % 4);
  c.offset = byte(1) + 256 * byte(2);
  if ((byte(0) & 0xe0) == 0xe0 && !c.source.empty()) {
    const std::size_t repeat = std::min<std::size_t>(byte(3) * 32, kRepeatMax / c.source.size());
    const std::string one = c.source;
    for (std::size_t i = 1; i < repeat; ++i) c.source += one;
  }
  return c;
}

// The name the dialogue makes of the typed bytes: up to the first LF, CR or
// full stop (or the end of input), at most 8 characters.
inline std::string typed_name(const std::string& typed) {
  std::string name;
  for (char ch : typed) {
    if (ch == '\n' || ch == '\r' || ch == '.') break;
    if (name.size() < 8) name += ch;
  }
  return name;
}

inline char hex_digit(int d) { return static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10); }

// The words of a BIN file: big-endian pairs, a trailing byte dropped, at most
// 32768.
inline std::vector<unsigned> bin_words(const std::string& bin) {
  std::vector<unsigned> words;
  for (std::size_t i = 0; i + 1 < bin.size() && words.size() < 32768; i += 2)
    words.push_back(static_cast<unsigned char>(bin[i]) * 256u +
                    static_cast<unsigned char>(bin[i + 1]));
  return words;
}

// mem.mem as it must be made from the BIN file.
inline std::string expected_mem(const std::string& bin) {
  std::string out = "@0000\r\n";
  for (unsigned w : bin_words(bin)) {
    for (int shift = 12; shift >= 0; shift -= 4) out += hex_digit((w >> shift) & 15);
    out += "\r\n";
  }
  return out;
}

// mem.sch as it must be made from the template and the BIN file: "?" and four
// bytes become 64 digits of one bit of 256 words; words the BIN file does not
// hold, positions outside 0..32767 and bit numbers outside 0..15 give 0 bits;
// a placeholder cut short by the end is copied as it stands.
inline std::string expected_sch(const std::string& templ, const std::string& bin) {
  const std::vector<unsigned> words = bin_words(bin);
  auto bit_of = [&](long index, int bit) -> unsigned {
    if (index < 0 || index >= static_cast<long>(words.size()) || bit < 0 || bit > 15) return 0;
    return (words[static_cast<std::size_t>(index)] >> bit) & 1u;
  };
  std::string out;
  for (std::size_t i = 0; i < templ.size(); ++i) {
    if (templ[i] != '?') {
      out += templ[i];
      continue;
    }
    if (templ.size() - i - 1 < 4) {
      out += templ.substr(i);
      break;
    }
    auto d = [&](std::size_t k) {
      return static_cast<int>(static_cast<unsigned char>(templ[i + k])) - '0';
    };
    const long block = d(1) * 10L + d(2);
    const int bit = d(3) * 10 + d(4);
    const long base = block * 256;
    for (int j = 248; j >= 0; j -= 8) {
      unsigned b = 0;
      for (int k = 7; k >= 0; --k) b = b << 1 | bit_of(base + j + k, bit);
      out += hex_digit(static_cast<int>(b >> 4));
      out += hex_digit(static_cast<int>(b & 15));
    }
    i += 4;
  }
  return out;
}

inline bool is_hex(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'); }

// The code bytes that the list file shows, in order: the fields in columns
// 20 to 39 of every line that starts with a header "@@: @: ". False when a
// header line holds something that is no code field.
inline bool listed_bytes(const std::string& lst, std::string& bytes) {
  std::size_t start = 0;
  while (start < lst.size()) {
    std::size_t end = lst.find('\n', start);
    if (end == std::string::npos) end = lst.size();
    const std::string line = lst.substr(start, end - start);
    start = end + 1;
    bool header =
        line.size() >= 20 && line[8] == ':' && line[9] == ' ' && line[18] == ':' && line[19] == ' ';
    for (int k = 0; header && k < 8; ++k) header = is_hex(line[k]) && is_hex(line[10 + k]);
    if (!header) continue;
    const std::string code = line.substr(20, 20);
    std::size_t p = 0;
    while (p < code.size()) {
      if (code[p] == ' ') {
        ++p;
        continue;
      }
      std::size_t q = p;
      while (q < code.size() && is_hex(code[q])) ++q;
      const std::size_t n = q - p;
      if ((n != 2 && n != 4 && n != 8) || q == code.size() || code[q] != ' ') return false;
      for (std::size_t k = p; k < q; k += 2) {
        auto v = [](char ch) { return ch <= '9' ? ch - '0' : ch - 'a' + 10; };
        bytes += static_cast<char>(v(code[k]) * 16 + v(code[k + 1]));
      }
      p = q;
    }
  }
  return true;
}

struct Outcome {
  std::string failure;   // empty when every check held
  bool too_big = false;  // the run hit the harness's size cap
  int site = -1;
};

// The file system of a case, with its fault, before the run.
inline void set_up(MemFileSystem& fs, const Case& c, const std::string& src,
                   const std::string (&out_name)[4]) {
  fs.cap = kCap;
  if (c.fault != Fault::NoSource) fs.files[src] = c.source;
  if (c.fault != Fault::NoTemplate) fs.files["mem.org"] = c.templ;
  const std::string& faulty = out_name[c.file];
  switch (c.fault) {
    case Fault::FailAt: fs.fail_at[faulty] = c.offset; break;
    case Fault::FailClose: fs.fail_close.insert(faulty); break;
    case Fault::LockWrite: fs.locked.insert(faulty); break;
    case Fault::ReadFail:
      if (c.file == 0)
        fs.fail_reads[src] = 1;
      else if (c.file == 1)
        fs.fail_reads[out_name[kBin]] = 0;
      else
        fs.fail_reads[src] = 0;
      break;
    default: break;
  }
}

// The case run with the source read one byte at a time, so that none of the
// reader's fast paths can take a run: what the console and the files hold.
inline std::string run_bytewise(const Case& c, const std::string& src,
                                const std::string (&out_name)[4]) {
  MemFileSystem fs;
  set_up(fs, c, src, out_name);
  fs.read_piece = 1;
  MemConsole con(c.typed);
  std::string all;
  try {
    auto a = std::make_unique<Assembler>(con, fs);
    const Result r = a->run_dialogue();
    all = std::to_string(r.site) + " " + std::to_string(r.line) + "|";
  } catch (const FileCapExceeded&) {
    all = "cap|";
  }
  all += con.out;
  for (const auto& [fname, content] : fs.files) all += "|" + fname + "=" + content;
  return all;
}

// The symbol table a run leaves, which the tools and the symbol file read:
// every entry's name, kind and value, or a separator.
inline std::string table_of(const Symbols& sym) {
  std::string s;
  for (int i = 0; i <= sym.lab_last; ++i) {
    if (sym.lab_guelt[i] == kSeparator)
      s += "--\n";
    else
      s += std::string(sym.name(i)) + " " + std::to_string(sym.lab_guelt[i]) + " " +
           std::to_string(sym.lab_wert[i]) + "\n";
  }
  return s;
}

// The case run as the dialogue would run it, but with both passes in full
// (Job::ahead false): the console after the banner and prompt and the files,
// in the form run_bytewise gives them, then the symbol table.
inline std::string run_in_full(const Case& c, const std::string& src,
                               const std::string (&out_name)[4]) {
  MemFileSystem fs;
  set_up(fs, c, src, out_name);
  MemConsole con;
  Job job;
  job.files = {src, out_name[kList], out_name[kBin]};
  job.ahead = false;
  std::string all;
  try {
    auto a = std::make_unique<Assembler>(con, fs);
    const Result r = a->run(job);
    all = std::to_string(r.site) + " " + std::to_string(r.line) + "|";
    all += banner_and_prompt() + con.out;
    for (const auto& [fname, content] : fs.files) all += "|" + fname + "=" + content;
    all += "|" + table_of(a->symbols());
  } catch (const FileCapExceeded&) {
    all = "cap|";
  }
  return all;
}

// Runs the dialogue on the input and checks it.
// The line ends of a source as the reader counts them: every LF and every CR
// not followed by LF.
inline long line_ends(const std::string& source) {
  long ends = 0;
  for (std::size_t i = 0; i < source.size(); ++i)
    if (source[i] == '\n' ||
        (source[i] == '\r' && (i + 1 == source.size() || source[i + 1] != '\n')))
      ++ends;
  return ends;
}

// The number of the source's last line: bytes after the last line end make
// one more.
inline long last_line(const std::string& source) {
  const bool open_last = !source.empty() && source.back() != '\n' && source.back() != '\r';
  return line_ends(source) + (open_last ? 1 : 0);
}

inline Outcome check(const std::string& input) {
  Outcome outcome;
  const Case c = decode(input);
  const std::string name = typed_name(c.typed);
  const std::string src = name + ".mac";
  const std::string out_name[4] = {name + ".lst", name + ".bin", "mem.mem", "mem.sch"};

  MemFileSystem fs;
  set_up(fs, c, src, out_name);
  const std::map<std::string, std::string> before = fs.files;

  MemConsole con(c.typed);
  Result r{-1, -1, -1};
  std::map<std::string, std::string> at_return;
  std::string table;
  {
    auto a = std::make_unique<Assembler>(con, fs);
    try {
      r = a->run_dialogue();
    } catch (const FileCapExceeded&) {
      outcome.too_big = true;
    } catch (const std::exception& e) {
      outcome.failure = std::string("the run threw ") + e.what();
      return outcome;
    } catch (...) {
      outcome.failure = "the run threw an unknown exception";
      return outcome;
    }
    at_return = fs.files;
    table = table_of(a->symbols());
  }
  if (outcome.too_big) return outcome;
  outcome.site = r.site;
  auto fail = [&](const std::string& what) {
    outcome.failure =
        what + " (site " + std::to_string(r.site) + ", line " + std::to_string(r.line) + ")";
    return outcome;
  };
  if (fs.files != at_return) return fail("files changed after the run returned");

  // The same run with the source read one byte at a time gives the same.
  {
    std::string all = std::to_string(r.site) + " " + std::to_string(r.line) + "|" + con.out;
    for (const auto& [fname, content] : fs.files) all += "|" + fname + "=" + content;
    if (run_bytewise(c, src, out_name) != all)
      return fail("read a byte at a time, the run differs");
    // Writing ahead changes nothing that can be seen but the way it went.
    if (run_in_full(c, src, out_name) != all + "|" + table)
      return fail("with both passes in full, the run differs");
  }

  // The console: banner, prompt, the progress lines, one message line.
  const std::string head = banner_and_prompt();
  if (con.out.compare(0, head.size(), head) != 0) return fail("no banner and prompt");
  std::string tail = con.out.substr(head.size());
  int stage = 0;  // 0 before pass 1, 1 in pass 1, 2 in pass 2 or later
  for (const char* progress : {"\n Pass 1\n", " Pass 2\n"}) {
    const std::string p = progress;
    if (tail.compare(0, p.size(), p) != 0) break;
    tail.erase(0, p.size());
    ++stage;
  }
  if (r.message != site_message(r.site)) return fail("message number does not belong to the site");
  if (r.message < 0 || r.message >= kMessageCount) return fail("no such message");
  const std::string line = "\n\n" + std::to_string(r.site) + " : " + meld[r.message] +
                           " in Zeile " + std::to_string(r.line) + "\n";
  if (tail != line) return fail("console does not end with exactly one message line");

  const long ends = line_ends(c.source);
  const long max_line = last_line(c.source) + 1;
  if (r.line < 1 || r.line > max_line) return fail("line number outside the source");

  // Where each site may stop, by the stage the table of sites gives it.
  const bool source_readable = c.fault != Fault::NoSource &&
                               !(c.fault == Fault::ReadFail && c.file >= 2) &&
                               name.find('\0') == std::string::npos;
  const SiteInfo* found = site_info(r.site);
  if (found == nullptr) return fail("no such site");
  const SiteInfo& info = *found;
  if (!reachable(info)) return fail("a site that no dialogue reaches");
  const bool end_site = info.stage == Stage::Final;
  const bool opening = info.stage == Stage::Opening;
  if (!source_readable) {
    if (stage != 0 || !opening) return fail("an unreadable source must stop before pass 1");
    if (r.line != 1) return fail("a stop before pass 1 not at line 1");
  } else if (stage == 0) {
    return fail("a readable source did not start pass 1");
  }
  if (stage == 1 && (end_site || info.stage == Stage::Pass2 || opening))
    return fail("site cannot stop pass 1");
  if (stage == 2 && (info.stage == Stage::Pass1 || info.stage == Stage::Between || opening))
    return fail("site cannot stop pass 2");
  if (info.stage == Stage::Between || info.stage == Stage::PassEnd || end_site) {
    if (r.line < ends + 1) return fail("an end of a pass before the last line");
  }
  auto faulted = [&](Fault f, int file) { return c.fault == f && c.file == file; };
  if (r.site == 2 && !faulted(Fault::ReadFail, 0)) return fail("site 2 without a fault");
  if (r.site == 3 && !faulted(Fault::LockWrite, kList)) return fail("site 3 without a fault");
  if (r.site == 4 && !faulted(Fault::LockWrite, kBin)) return fail("site 4 without a fault");
  if (stage == 2 && (faulted(Fault::ReadFail, 0) || faulted(Fault::LockWrite, kList) ||
                     faulted(Fault::LockWrite, kBin)))
    return fail("pass 2 ran although its files could not be opened");
  if (end_site) {
    // The run reached the end of pass 2: the fault decides where it stops.
    int expected = 0;
    if (c.fault == Fault::FailClose) expected = 41;
    if (faulted(Fault::ReadFail, 1)) expected = 80;
    if (faulted(Fault::LockWrite, kMem)) expected = 81;
    if (c.fault == Fault::NoTemplate) expected = 82;
    if (faulted(Fault::LockWrite, kSch)) expected = 83;
    const bool may_lose = c.fault == Fault::FailAt;
    if (r.site != expected && !(may_lose && r.site == 41 && expected == 0))
      return fail("wrong stop at the end for the file fault");
  }

  // The files.
  for (const auto& [fname, content] : before) {
    auto it = fs.files.find(fname);
    if (it == fs.files.end() || it->second != content)
      return fail("input file " + fname + " changed");
  }
  std::set<std::string> allowed(std::begin(out_name), std::end(out_name));
  for (const auto& [fname, content] : fs.files) {
    if (before.count(fname) == 0 && allowed.count(fname) == 0) return fail("stray file " + fname);
  }
  auto has = [&](int f) {
    return fs.files.count(out_name[f]) != 0 && before.count(out_name[f]) == 0;
  };
  auto file = [&](int f) -> const std::string& { return fs.files.at(out_name[f]); };
  const bool made[4] = {has(kList), has(kBin), has(kMem), has(kSch)};
  auto made_exactly = [&](bool l, bool b, bool m, bool s) {
    return made[kList] == l && made[kBin] == b && made[kMem] == m && made[kSch] == s;
  };
  if (stage < 2) {
    if (r.site == 4) {
      if (!made_exactly(true, false, false, false) || !file(kList).empty())
        return fail("site 4 must leave an empty list file only");
    } else if (!made_exactly(false, false, false, false)) {
      return fail("a stop before pass 2 left output files");
    }
    return outcome;
  }

  if (!made[kList] || !made[kBin]) return fail("pass 2 left no list or BIN file");
  const std::string& bin = file(kBin);
  const std::string mem = expected_mem(bin);
  const bool truncated = c.fault == Fault::FailAt;
  bool want_mem = false, want_sch = false;
  switch (r.site) {
    case 0:
    case 82:
    case 83:
      want_mem = true;
      want_sch = r.site == 0;
      break;
    case 41:
      want_mem = c.file >= kMem;
      want_sch = c.file == kSch;
      break;
    default: break;
  }
  if (made[kMem] != want_mem || made[kSch] != want_sch)
    return fail("memory files present do not fit the stop");
  if (want_mem) {
    const std::string& got = file(kMem);
    if (r.site == 41 && c.file == kMem && truncated) {
      if (got.size() != c.offset || mem.size() <= c.offset || mem.compare(0, got.size(), got) != 0)
        return fail("mem.mem is not the part written before the lost write");
    } else if (got != mem) {
      return fail("mem.mem does not hold the BIN file's words");
    }
  }
  if (want_sch) {
    const std::string sch = expected_sch(c.templ, bin);
    const std::string& got = file(kSch);
    if (r.site == 41 && c.file == kSch && truncated) {
      if (got.size() != c.offset || sch.size() <= c.offset || sch.compare(0, got.size(), got) != 0)
        return fail("mem.sch is not the part written before the lost write");
    } else if (got != sch) {
      return fail("mem.sch is not the filled template");
    }
  }
  if (truncated && (c.file == kList || c.file == kBin)) {
    const std::size_t size = file(c.file).size();
    if (r.site == 41 && size != c.offset)
      return fail("lost write, but the file is not cut at the offset");
    if (size > c.offset) return fail("a file grew past its failing offset");
  }

  // The code the list file shows is the BIN file, unless the listing may have
  // been switched off or the list file lost a write.
  std::string folded = c.source;
  for (char& ch : folded)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 0x20);
  if (folded.find("nolist") == std::string::npos && !(truncated && c.file == kList)) {
    std::string listed;
    if (!listed_bytes(file(kList), listed)) return fail("malformed code field in the list file");
    if (truncated && c.file == kBin) {
      if (listed.compare(0, bin.size(), bin) != 0)
        return fail("BIN file is not a prefix of the listed code");
    } else if (listed != bin) {
      return fail("listed code differs from the BIN file");
    }
  }
  return outcome;
}

}  // namespace orvik::fuzzcheck
