// Message texts, console output and the end of a run.
#include "messages.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>

namespace orvik {

// Ends a run with a numbered message and gives out the table of places where that can happen. A
// caller passes `ende` a site and a message; the site tells where the run stopped, the message
// indexes these texts, and many sites share one text. `ende` prints both with the line number,
// records the source offset, settles the open files and leaves by an exception, so control does
// not come back to the caller. `close_checked` leads a failed close into the same path. In builds
// with assertions each call is also checked against the site table and the current pass.
const char* const meld[kMessageCount] = {
    "Normales Ende",                                 // 0
    "Unbekannter Opcode",                            // 1
    "-",                                             // 2
    "-",                                             // 3
    "Byte-Wert zu gross",                            // 4
    "Word-Wert zu gross",                            // 5
    "Zu grosser Sprungoffset",                       // 6
    "-",                                             // 7
    "-",                                             // 8
    "Ungueltige Adressierung od. Operand",           // 9
    "Label nicht gefunden",                          // 10
    "Kein Wert",                                     // 11
    "Ungueltiges Zeichen",                           // 12
    "-",                                             // 13
    "Ungueltiger Ausdruck",                          // 14
    "-",                                             // 15
    "-",                                             // 16
    "Ungueltiges Leerzeichen",                       // 17
    "Punkt im Label",                                // 18
    "Label doppelt definiert",                       // 19
    "Zu viele Operanden",                            // 20
    "Zu lange Eingabezeile",                         // 21
    "Zu lange ASCII-Konstante",                      // 22
    "Labelpuffer voll",                              // 23
    "Pointer-Array fuer Label voll",                 // 24
    "Ungueltige ASCII-Konstante",                    // 25
    "Zu viele Klammern",                             // 26
    "Felendes ENDIF",                                // 27
    "Zu viele IF's",                                 // 28
    "Zu viele ELSE's",                               // 29
    "Zu viele ENDIF's",                              // 30
    "Quelltextdatei konnte nicht geoeffnet werden",  // 31
    "Listdatei konnte nicht geoeffnet werden",       // 32
    "BIN-Datei konnte nicht geoeffnet werden",       // 33
    "MEM.MEM konnte nicht geoeffnet werden",         // 34
    "MEM.ORG konnte nicht geoeffnet werden",         // 35
    "MEM.SCH konnte nicht geoeffnet werden",         // 36
    "Datei konnte nicht geschrieben werden",         // 37
};

namespace {

using enum Stage;
using enum Cause;

// Every place that calls `ende`, by site. A new site goes in here with the
// message it writes; docs/messages.md describes it, and the fuzz corpus holds
// an input that ends there (see fuzz/README.md).
constexpr SiteInfo kSites[] = {
    {0, 0, Final, Source, "driver: every file written"},
    {1, 31, Opening, File, "driver: the source cannot be opened"},
    {2, 31, Between, File, "driver: the source cannot be opened again for pass 2"},
    {3, 32, Between, File, "driver: the list file cannot be created"},
    {4, 33, Between, File, "driver: the BIN file cannot be created"},
    {5, 1, Passes, Source, "dispatcher: a statement name that begins with no letter"},
    {6, 27, PassEnd, Source, "driver: an if still open at the end of the source"},
    {7, 1, Passes, Source, "dispatcher: an unknown name beginning with a"},
    {8, 1, Passes, Source, "dispatcher: an unknown name beginning with b"},
    {9, 1, Passes, Source, "dispatcher: an unknown name beginning with c"},
    {10, 1, Passes, Source, "dispatcher: an unknown name beginning with d"},
    {11, 1, Passes, Source, "dispatcher: an unknown name beginning with e"},
    {12, 1, Passes, Source, "dispatcher: an unknown name beginning with f"},
    {13, 1, Passes, Source, "dispatcher: an unknown name beginning with g"},
    {14, 1, Passes, Source, "dispatcher: an unknown name beginning with h"},
    {15, 1, Passes, Source, "dispatcher: an unknown name beginning with i"},
    {16, 1, Passes, Source, "dispatcher: an unknown name beginning with j"},
    {17, 1, Passes, Source, "dispatcher: an unknown name beginning with k"},
    {18, 1, Passes, Source, "dispatcher: an unknown name beginning with l"},
    {19, 1, Passes, Source, "dispatcher: an unknown name beginning with m"},
    {20, 1, Passes, Source, "dispatcher: an unknown name beginning with n"},
    {21, 1, Passes, Source, "dispatcher: an unknown name beginning with o"},
    {22, 1, Passes, Source, "dispatcher: an unknown name beginning with p"},
    {23, 1, Passes, Source, "dispatcher: an unknown name beginning with q"},
    {24, 1, Passes, Source, "dispatcher: an unknown name beginning with r"},
    {25, 1, Passes, Source, "dispatcher: an unknown name beginning with s"},
    {26, 1, Passes, Source, "dispatcher: an unknown name beginning with t"},
    {27, 1, Passes, Source, "dispatcher: an unknown name beginning with u"},
    {28, 1, Passes, Source, "dispatcher: an unknown name beginning with v"},
    {29, 1, Passes, Source, "dispatcher: an unknown name beginning with w"},
    {30, 1, Passes, Source, "dispatcher: an unknown name beginning with x"},
    {31, 1, Passes, Source, "dispatcher: an unknown name beginning with y"},
    {32, 1, Passes, Source, "dispatcher: an unknown name beginning with z"},
    {33, 28, Passes, Source, "conditionals: an if nested more than 11 deep"},
    {34, 10, Passes, Source, "conditionals: an if condition not yet known"},
    {35, 29, Passes, Source, "conditionals: an else without if, or a second one"},
    {36, 30, Passes, Source, "conditionals: an endif without if"},
    {37, 9, Passes, Source, "instructions: add without its three operands"},
    {38, 9, Passes, Source, "instructions: nadd without its three operands"},
    {39, 9, Passes, Source, "instructions: and without its three operands"},
    {40, 6, Pass2, Source, "instructions: a branch target outside 0 to $7fff"},
    {41, 37, Final, File, "driver: a file lost output, found when it is closed"},
    {42, 37, Limit, Capacity, "driver: a write past the file limit of an in-memory run"},
    {46, 25, Passes, Source, "dc.b: a string that is not closed"},
    {47, 4, Passes, Source, "dc.b: a value outside a byte"},
    {48, 25, Passes, Source, "dc.bw: a string that is not closed"},
    {49, 4, Passes, Source, "dc.bw: a value outside a byte"},
    {50, 5, Passes, Source, "dc.w: a value outside a word"},
    {51, 9, Passes, Source, "even: an alignment of 0 or not yet known"},
    {52, 4, Passes, Source, "even: a fill value outside a byte"},
    {53, 24, Pass1, Capacity, "symbols: label_block with the table full"},
    {54, 9, Passes, Source, "instructions: or without its three operands"},
    {55, 9, Passes, Source, "instructions: nand without its three operands"},
    {56, 9, Passes, Source, "instructions: nor without its three operands"},
    {57, 10, Pass2, Source, "expressions: a name not defined, or not visible, in pass 2"},
    {58, 26, Passes, Source, "expressions: more than 20 pending operators or values"},
    {59, 11, Passes, Source, "expressions: empty, or ending with an operator"},
    {60, 12, Passes, Source, "expressions: a character where a value must stand"},
    {61, 14, Passes, Source, "expressions: '=' without a second '='"},
    {62, 14, Passes, Source, "expressions: '!' after a value without '='"},
    {63, 14, Passes, Source, "expressions: a character after a value that begins no operator"},
    {64, 14, Passes, Internal, "expressions: an operator without its values"},
    {65, 14, Passes, Source, "expressions: a ')' too many before another ')'"},
    {66, 14, Passes, Source, "expressions: a '(' still open, or a value after a ')' too many"},
    {67, 22, Passes, Source, "expressions: a character constant of more than four"},
    {68, 17, Passes, Source, "operands: a blank inside a name or number"},
    {69, 11, Pass2, Source, "instructions: an operand outside 0 to $7fff"},
    {70, 14, Passes, Source, "expressions: a division or remainder by 0"},
    {71, 12, Passes, Source, "statement head: a character that begins no name"},
    {72, 12, Passes, Source, "statement head: a character after the name"},
    {73, 18, Passes, Source, "symbols: a '.' after the first character of a defined name"},
    {74, 10, Passes, Source, "symbols: an @-name given a value not yet known"},
    {75, 19, Pass1, Source, "symbols: a name defined twice"},
    {76, 23, Passes, Capacity, "symbols: the names fill the 40000 bytes"},
    {77, 24, Passes, Capacity, "symbols: the 5001 entries are taken"},
    {78, 20, Passes, Source, "reader: something left at the end of a statement"},
    {79, 21, Pass2, Source, "reader: a line longer than 160 bytes"},
    {80, 33, Final, File, "memory files: the BIN file cannot be read back"},
    {81, 34, Final, File, "memory files: mem.mem cannot be created"},
    {82, 35, Final, File, "memory files: the template cannot be opened"},
    {83, 36, Final, File, "memory files: mem.sch cannot be created"},
};

// Runs at compile time. Strictly increasing sites rule out duplicates and are what the binary
// search in site_info relies on; the message range keeps every table entry a valid index into
// meld.
constexpr bool well_formed(std::span<const SiteInfo> table) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i > 0 && table[i].site <= table[i - 1].site) return false;
    if (table[i].message < 0 || table[i].message >= kMessageCount) return false;
  }
  return true;
}
static_assert(well_formed(kSites), "sites in increasing order, each with a message");

}  // namespace

// The span refers to a constant array with static lifetime, so callers may keep it for the whole
// run.
std::span<const SiteInfo> sites() { return kSites; }

// Binary search for the first entry not below `site`. The numbers have gaps, so the entry found
// must still be compared: 43 lands on the entry for 46 and gives null, and 84 runs to the end of
// the table and gives null as well.
const SiteInfo* site_info(int site) {
  const auto* it = std::lower_bound(std::begin(kSites), std::end(kSites), site,
                                    [](const SiteInfo& s, int n) { return s.site < n; });
  return it != std::end(kSites) && it->site == site ? it : nullptr;
}

// There is no default branch, so a compiler that checks switches over enums can point out a stage
// added without a text. The empty string after the switch serves a value that no case names, so
// the result is never null.
const char* stage_text(Stage stage) {
  switch (stage) {
    case Opening: return "before pass 1";
    case Pass1: return "pass 1";
    case Between: return "between the passes";
    case Pass2: return "pass 2";
    case Passes: return "pass 1 and 2";
    case PassEnd: return "end of a pass";
    case Final: return "end of run";
    case Limit: return "any write (file limit)";
  }
  return "";
}

// The text must end in a zero byte. Nothing is added to it, so callers write their own line ends.
void Context::print_string(const char* text) { con.write(text, std::strlen(text)); }

// Collects the digits from the lowest up and writes them from the back: 305 is stored as 5, 0, 3.
// The room of 12 is enough for the ten digits of a 32-bit magnitude; the sign goes straight to the
// console and takes no place in it.
void Context::print_dec(int value) {
  char digits[12];
  int n = 0;
  // Work on the magnitude as an unsigned value, so that the most negative
  // int has one too.
  unsigned magnitude = static_cast<unsigned>(value);
  if (value < 0) {
    con.write("-", 1);
    // Unsigned subtraction wraps by definition, where negating the int itself would overflow for
    // its lowest value: -2147483648 becomes 2147483648.
    magnitude = 0u - magnitude;
  }
  // The body runs before the test, so that 0 still yields one digit.
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (n > 0) con.write(&digits[--n], 1);
}

void Context::ende(int site, int message) {
  // In a trial the stop is only signalled. This has to come first, so that nothing is printed, no
  // fault is recorded and the source and output files stay open for whoever catches it.
  if (trial) throw Trial{};
#ifndef NDEBUG
  // Every call names a site of the table, with its message, at a time of the
  // run when the table says it can stop.
  const SiteInfo* info = site_info(site);
  // The null test stands first in the condition, since the assertions after this one read through
  // `info` as well.
  assert(info != nullptr && info->message == message &&
         "a site and message the table of sites holds");
  assert(!(info->stage == Stage::Pass1 && pass2) && "a site of pass 1 only");
  // Sites between the passes count as pass 2 here, so pass2 must already be set when the source is
  // opened again and the list and BIN files are created.
  assert(!((info->stage == Stage::Pass2 || info->stage == Stage::Between) && !pass2) &&
         "a site of pass 2 only");
  // Final sites include 41 and 80 to 83, so pass2 must be cleared again before the output files
  // are closed through close_checked and before hexout runs.
  assert(!(info->stage == Stage::Final && pass2) && "a site of the end of the run");
#endif
  print_string("\n\n");
  print_dec(site);
  print_string(" : ");
  print_string(meld[message]);
  print_string(" in Zeile ");
  print_dec(line_nr);
  print_string("\n");
  // The message is pushed out before the files are settled and the exception unwinds the caller.
  con.flush();
  // Taken before the reset below, which destroys the stream that knows the offset; -1 means that
  // no source was open.
  fault.offset = mac ? static_cast<int64_t>(mac->offset()) : -1;
  mac.reset();
  // In pass 1 neither output file is open. After pass 2 the list file is
  // still open only when closing the BIN file failed (site 41); it is closed
  // here as well, so that the run ends with every file settled.
  if (lst) lst->close();
  lst.reset();
  // The result of close is dropped on purpose here: the run already ends with the site given, and
  // going through close_checked would enter this method a second time.
  if (bin) bin->close();
  bin.reset();
  // The site table gives the normal end a site too, 0 with message 0, so whoever catches this must
  // look at the site to tell success from failure.
  throw RunEnd{site, message};
}

// Closes a file whose loss of output must stop the run. `file` must not be null. It is a reference
// to the owner's pointer, which is null afterwards whether the close succeeded or not.
void Context::close_checked(std::unique_ptr<OutStream>& file) {
  bool ok = file->close();
  // Released before the failure is reported: if the pointer is the context's own lst or bin, ende
  // then finds it null and does not close the same stream again.
  file.reset();
  if (!ok) ende(41, 37);
}

}  // namespace orvik
