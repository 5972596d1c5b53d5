// The way out of a run: the message table, decimal output and `ende`.
#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <set>
#include <string>

#include "messages.hpp"
#include "support.hpp"

namespace orvik::test {
namespace {

// Every text, as users see it: German in plain ASCII, "-" where a number is
// unused, the spelling "Felendes" and the apostrophes kept.
TEST(Meld, HoldsEveryTextExactly) {
  const char* const expected[] = {
      "Normales Ende",
      "Unbekannter Opcode",
      "-",
      "-",
      "Byte-Wert zu gross",
      "Word-Wert zu gross",
      "Zu grosser Sprungoffset",
      "-",
      "-",
      "Ungueltige Adressierung od. Operand",
      "Label nicht gefunden",
      "Kein Wert",
      "Ungueltiges Zeichen",
      "-",
      "Ungueltiger Ausdruck",
      "-",
      "-",
      "Ungueltiges Leerzeichen",
      "Punkt im Label",
      "Label doppelt definiert",
      "Zu viele Operanden",
      "Zu lange Eingabezeile",
      "Zu lange ASCII-Konstante",
      "Labelpuffer voll",
      "Pointer-Array fuer Label voll",
      "Ungueltige ASCII-Konstante",
      "Zu viele Klammern",
      "Felendes ENDIF",
      "Zu viele IF's",
      "Zu viele ELSE's",
      "Zu viele ENDIF's",
      "Quelltextdatei konnte nicht geoeffnet werden",
      "Listdatei konnte nicht geoeffnet werden",
      "BIN-Datei konnte nicht geoeffnet werden",
      "MEM.MEM konnte nicht geoeffnet werden",
      "MEM.ORG konnte nicht geoeffnet werden",
      "MEM.SCH konnte nicht geoeffnet werden",
      "Datei konnte nicht geschrieben werden",
  };
  static_assert(std::size(expected) == kMessageCount);
  for (int i = 0; i < kMessageCount; ++i) EXPECT_STREQ(meld[i], expected[i]) << "message " << i;
}

TEST(PrintDec, WritesPlainDecimal) {
  const struct {
    int value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {5, "5"},
      {9, "9"},
      {10, "10"},
      {100, "100"},
      {1234567, "1234567"},
      {-5, "-5"},
      {-10, "-10"},
      {INT_MAX, "2147483647"},
      {INT_MIN, "-2147483648"},
  };
  for (const auto& c : cases) {
    Core r;
    r.ctx.print_dec(c.value);
    EXPECT_EQ(r.con.out, c.text) << c.value;
  }
}

TEST(PrintString, WritesTheTextAsItIs) {
  Core r;
  r.ctx.print_string("");
  EXPECT_EQ(r.con.out, "");
  r.ctx.print_string("\n Pass 1\n");
  EXPECT_EQ(r.con.out, "\n Pass 1\n");
}

// ende writes "\n\n<site> : <text> in Zeile <line>\n" and ends the run with
// its site and message number.
TEST(Ende, WritesTheMessageLine) {
  const struct {
    int site, message, line;
    const char* out;
  } cases[] = {
      {0, 0, 5, "\n\n0 : Normales Ende in Zeile 5\n"},
      {33, 28, 1, "\n\n33 : Zu viele IF's in Zeile 1\n"},
      {6, 27, 12, "\n\n6 : Felendes ENDIF in Zeile 12\n"},
      {41, 37, 3, "\n\n41 : Datei konnte nicht geschrieben werden in Zeile 3\n"},
      {75, 19, 100000, "\n\n75 : Label doppelt definiert in Zeile 100000\n"},
  };
  for (const auto& c : cases) {
    Core r;
    r.ctx.line_nr = c.line;
    try {
      r.ctx.ende(c.site, c.message);
      ADD_FAILURE() << "ende returned";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.site, c.site);
      EXPECT_EQ(end.message, c.message);
    }
    EXPECT_EQ(r.con.out, c.out);
  }
}

// In pass 2 ende closes the source, list and BIN files, and what was written
// to them stays; in pass 1 only the source is open, and ende closes it.
TEST(Ende, ClosesTheOpenFiles) {
  for (int pass2 : {0, 1}) {
    Core r;
    r.ctx.pass2 = r.ctx.writing = pass2;
    r.open_source("x\n");
    if (pass2) {
      r.ctx.lst = r.fs.open_write("t.lst");
      r.ctx.bin = r.fs.open_write("t.bin");
      r.ctx.lst->write("listed", 6);
      r.ctx.bin->write("\x12\x34", 2);
    }
    EXPECT_EQ(stop_site([&] { r.ctx.ende(78, 20); }), 78);
    EXPECT_EQ(r.ctx.mac, nullptr);
    EXPECT_EQ(r.ctx.lst, nullptr);
    EXPECT_EQ(r.ctx.bin, nullptr);
    if (pass2) {
      EXPECT_EQ(r.file("t.lst"), "listed");
      EXPECT_EQ(r.file("t.bin"), "\x12\x34");
    }
  }
}

// The table of sites: each message it names is a text of its own (no "-"),
// every text but the unused ones is written by some site, and the lookup
// finds every entry and nothing else.
TEST(Sites, TableNamesRealMessagesAndFindsEachSite) {
  std::set<int> used;
  for (const SiteInfo& s : sites()) {
    SCOPED_TRACE(s.site);
    EXPECT_STRNE(meld[s.message], "-");
    EXPECT_EQ(site_info(s.site), &s);
    EXPECT_STRNE(s.what, "");
    EXPECT_STRNE(stage_text(s.stage), "");
    used.insert(s.message);
  }
  for (int m = 0; m < kMessageCount; ++m)
    EXPECT_EQ(used.count(m) == 1, std::string(meld[m]) != "-") << "message " << m;
  for (int n : {-1, 43, 44, 45, 84, 1000}) EXPECT_EQ(site_info(n), nullptr) << n;
}

// In a debug build ende refuses a site the table does not hold, a message
// that is not the site's, and a site at a time of the run it cannot stop.
TEST(SitesDeathTest, EndeChecksItsSiteInDebugBuilds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto call = [](int site, int message, int pass2) {
    Core r;
    r.ctx.pass2 = r.ctx.writing = pass2;
    stop_site([&] { r.ctx.ende(site, message); });
  };
  EXPECT_DEBUG_DEATH(call(43, 37, 0), "table of sites");
  EXPECT_DEBUG_DEATH(call(75, 20, 0), "table of sites");
  EXPECT_DEBUG_DEATH(call(75, 19, 1), "pass 1 only");
  EXPECT_DEBUG_DEATH(call(57, 10, 0), "pass 2 only");
  EXPECT_DEBUG_DEATH(call(0, 0, 1), "end of the run");
}

}  // namespace
}  // namespace orvik::test
