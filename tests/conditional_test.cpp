// Conditional assembly: if, else and endif, their states and nesting, and
// what a switched-off line still does (it is read, counted and listed).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support.hpp"

namespace orvik::test {
namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

int lines_of(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// The conditional state that `head` leaves with `depth` blocks open, read
// from outside: a marker word after it tells whether lines are assembled
// there, and an "else" behind the marker tells the states further apart
// (1 goes to -3, -1 to 2, -2 to -3; 0, 2 and -3 refuse it). 0 and 2 differ
// in depth, which the closing endifs check. 99 when the head does not leave
// `depth` blocks open.
int state_after(const std::string& head, int depth) {
  const std::string close = repeat("endif\n", depth);
  MemRun marker = assemble(head + "dc.w $aa\n" + close);
  if (!marker.result.ok()) return 99;
  const bool on = hex_bytes(marker.bin()) == "00 aa";
  if (!on && !marker.bin().empty()) return 99;
  MemRun probe = assemble(head + "dc.w $aa\nelse\ndc.w $bb\n" + close);
  const std::string bin = probe.result.ok() ? hex_bytes(probe.bin()) : "";
  const bool refused = probe.result.site == 35;
  if (on) {
    if (refused) return depth == 0 ? 0 : 2;
    return bin == "00 aa" ? 1 : 99;
  }
  if (refused) return -3;
  if (bin == "00 bb") return -1;
  return bin.empty() && probe.result.ok() ? -2 : 99;
}

// A stop instead of a state.
constexpr int kStop = 1000;
constexpr int S34 = kStop + 34, S35 = kStop + 35, S36 = kStop + 36;

struct Transition {
  const char* state;  // the state the head leads to
  const char* head;
  int depth;
  int after[5];  // "if 1", "if 0", "if nix" (never defined), "else", "endif"
};

TEST(Conditional, Transitions) {
  const char* statements[5] = {"if 1", "if 0", "if nix", "else", "endif"};
  const int depth_change[5] = {1, 1, 1, 0, -1};
  const Transition table[] = {
      {"0", "", 0, {1, -1, S34, S35, S36}},
      {"1", "if 1\n", 1, {1, -1, S34, -3, 0}},
      {"1 in an else part", "if 0\nelse\nif 1\n", 2, {1, -1, S34, -3, 2}},
      {"-1", "if 1\nif 0\n", 2, {-2, -2, -2, 2, 1}},
      {"2", "if 1\nif 0\nelse\n", 2, {1, -1, S34, S35, 1}},
      {"-2", "if 0\nif 1\n", 2, {-2, -2, -2, -3, -1}},
      {"-3", "if 0\nelse\nif 1\nelse\n", 2, {-2, -2, -2, S35, 2}},
      {"-3 in a switched-off block", "if 0\nif 0\nelse\n", 2, {-2, -2, -2, S35, -1}},
  };
  for (const Transition& t : table) {
    ASSERT_EQ(state_after(t.head, t.depth), std::stoi(t.state)) << t.state;
    for (int i = 0; i < 5; ++i) {
      const std::string src = std::string(t.head) + statements[i] + "\n";
      const std::string what = std::string("state ") + t.state + ", " + statements[i];
      if (t.after[i] >= kStop) {
        MemRun r = assemble(src);
        EXPECT_EQ(r.result.site, t.after[i] - kStop) << what;
        EXPECT_EQ(r.result.line, lines_of(src)) << what;
      } else {
        EXPECT_EQ(state_after(src, t.depth + depth_change[i]), t.after[i]) << what;
      }
    }
  }
}

TEST(Conditional, SelectsTheLines) {
  struct Case {
    const char* source;
    const char* bin;
  };
  const Case cases[] = {
      {"if 1\ndc.w 1\nelse\ndc.w 2\nendif\n", "00 01"},
      {"if 0\ndc.w 1\nelse\ndc.w 2\nendif\n", "00 02"},
      {"if 0\nif x\ndc.w 1\nendif\nendif\n", ""},
      // any resolved value counts, its size class does not; 0 from a symbol is 0
      {"if -1\ndc.w 1\nendif\nif $10000*$10000\ndc.w 2\nendif\n", "00 01"},
      {"x = 0\nif x\ndc.w 1\nendif\nif x+1\ndc.w 2\nendif\n", "00 02"},
      // an inner block inside a switched-off one switches nothing on
      {"if 0\nif 1\ndc.w 1\nelse\ndc.w 2\nendif\ndc.w 3\nendif\ndc.w 4\n", "00 04"},
      // the enclosing state comes back after an inner block
      {"if 1\nif 0\ndc.w 1\nendif\ndc.w 2\nelse\ndc.w 3\nendif\n", "00 02"},
      // IF, ELSE and ENDIF in capitals are folded
      {"IF 0\ndc.w 1\nELSE\ndc.w 2\nENDIF\n", "00 02"},
  };
  for (const Case& c : cases) {
    MemRun r = assemble(c.source);
    EXPECT_TRUE(r.result.ok()) << c.source << " stopped at site " << r.result.site;
    EXPECT_EQ(hex_bytes(r.bin()), c.bin) << c.source;
  }
}

TEST(Conditional, ElevenBlocksNest) {
  MemRun ok = assemble(repeat("if 1\n", 11) + "dc.w 1\n" + repeat("endif\n", 11));
  EXPECT_TRUE(ok.result.ok());
  EXPECT_EQ(hex_bytes(ok.bin()), "00 01");

  MemRun twelfth = assemble(repeat("if 1\n", 12));
  EXPECT_EQ(twelfth.tail(), "\n Pass 1\n" + message_line(33, "Zu viele IF's", 12));
  // the depth is counted on switched-off lines too
  MemRun off = assemble("if 0\n" + repeat("if 1\n", 11));
  EXPECT_EQ(off.result.site, 33);
  EXPECT_EQ(off.result.line, 12);
}

TEST(Conditional, Errors) {
  struct Case {
    const char* source;
    int site;
    const char* text;
    int line;
  };
  const Case cases[] = {
      {"else\n", 35, "Zu viele ELSE's", 1},
      {"if 1\nelse\nelse\nendif\n", 35, "Zu viele ELSE's", 3},
      {"if 0\nelse\nelse\nendif\n", 35, "Zu viele ELSE's", 3},
      {"endif\n", 36, "Zu viele ENDIF's", 1},
      {"if 1\nendif\nendif\n", 36, "Zu viele ENDIF's", 3},
      // the condition must be known when pass 1 reaches it
      {"if x\nendif\nx = 1\n", 34, "Label nicht gefunden", 1},
      {"y = x\nif y\nendif\nx = 1\n", 34, "Label nicht gefunden", 2},
      {"if\nendif\n", 59, "Kein Wert", 1},
      {"if 1\nendif 5\n", 78, "Zu viele Operanden", 2},
      {"if 0\nelse x\nendif\n", 78, "Zu viele Operanden", 2},
      {"if 1,2\nendif\n", 78, "Zu viele Operanden", 1},
      {"if 0\nif 1,2\nendif\nendif\n", 78, "Zu viele Operanden", 2},
      // the condition field is compacted and checked even where it is not evaluated
      {"if 0\nif 1 2\nendif\nendif\n", 68, "Ungueltiges Leerzeichen", 2},
      // the statement head is scanned on a switched-off line
      {"if 0\n1abc\nendif\n", 71, "Ungueltiges Zeichen", 2},
      // an open block at the end of the source: pass 1 stops
      {"if 1\ndc.w 1\n", 6, "Felendes ENDIF", 3},
      {"if 0\nelse\n", 6, "Felendes ENDIF", 3},
  };
  for (const Case& c : cases) {
    MemRun r = assemble(c.source);
    EXPECT_EQ(r.tail(), "\n Pass 1\n" + message_line(c.site, c.text, c.line)) << c.source;
    EXPECT_EQ(r.lst(), "<missing>") << c.source;
    EXPECT_EQ(r.bin(), "<missing>") << c.source;
  }
}

// What a switched-off line may hold: anything the statement head scanner
// accepts.
TEST(Conditional, SwitchedOffLinesAreNotCarriedOut) {
  const char* sources[] = {
      "if 0\nif\nendif\nendif\n",
      "if 0\nxyz 1\nendif\n",
      "if 0\ndc.b 1000,'open\nendif\n",
      "if 0\n@ = nix\nx = 1/0\nendif\n",
      "if 0\nx: dc.w 1\nendif\nx: dc.w 2\n",
      "if 1\nelse\nbr 99999\nendif\n",
  };
  for (const char* src : sources) {
    MemRun r = assemble(src);
    EXPECT_TRUE(r.result.ok()) << src << " stopped at site " << r.result.site;
  }
}

// Labels and assignments on switched-off lines are defined in neither pass:
// a later reference is unresolved.
TEST(Conditional, NoDefinitionsOnSwitchedOffLines) {
  const char* sources[] = {
      "if 0\nl: dc.w 1\nendif\ndc.w l\n",
      "if 0\nl = 1\nendif\ndc.w l\n",
      "if 0\nl:: nop\nendif\ndc.w l\n",
      "if 1\nelse\nl:\nendif\ndc.w l\n",
  };
  for (const char* src : sources) {
    MemRun r = assemble(src);
    EXPECT_EQ(r.result.site, 57) << src;
    EXPECT_EQ(r.result.line, lines_of(src)) << src;
    EXPECT_EQ(r.bin(), "") << src;  // pass 1 took the reference as 0
  }
}

// A label on a conditional statement's line is defined by the state before it.
TEST(Conditional, LabelOnTheConditionalLine) {
  MemRun defined = assemble("if 1\nl: else\nendif\nm: if 0\nendif\ndc.w l,m\n");
  EXPECT_TRUE(defined.result.ok());
  EXPECT_EQ(hex_bytes(defined.bin()), "00 00 00 00");

  const char* undefined[] = {
      "if 0\nl: else\nendif\ndc.w l\n",
      "if 0\nl: endif\ndc.w l\n",
      "if 0\nl: if 1\nendif\nendif\ndc.w l\n",
  };
  for (const char* src : undefined) {
    MemRun r = assemble(src);
    EXPECT_EQ(r.result.site, 57) << src;
  }
}

}  // namespace
}  // namespace orvik::test
