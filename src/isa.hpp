// The statement names of the language: the nine instructions, the data and
// layout directives, label_block, conditional assembly and listing control.
// One table says for each its kind, its operands and their ranges, the words
// it assembles into and what it does; the dispatcher's index of names is
// built from it at compile time, and the tools (hover, completion, signature
// help, the highlighters' checks) read it through mnemonics().
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvik {

// What a statement name stands for, in the order of the table below.
// clang-format off
enum class Op {
  Add, Nadd, And, Nand, Or, Nor,  // three-operand instructions
  Br, Bcc, Bne,                   // branches
  DcB, DcBw, DcW, DcL, Even, Odd, LabelBlock, List, Nolist,  // directives
  If, Else, Endif,                // conditional assembly
  None,                           // no statement name
};
// clang-format on

enum class MnemonicKind : unsigned char {
  kInstruction,  // assembled into code words from its operands
  kData,         // emits its operands' values: dc.b, dc.bw, dc.w, dc.l
  kLayout,       // fills up to a boundary: even, odd
  kScope,        // begins a new label block: label_block
  kConditional,  // selects the lines assembled: if, else, endif
  kListing,      // switches the list file: list, nolist
};

// One operand of a statement, or the one that a list of operands repeats.
struct OperandSpec {
  std::string_view name;    // as the form shows it
  std::string_view takes;   // what it may be, in English
  int64_t min = INT32_MIN;  // the values taken, both included
  int64_t max = INT32_MAX;
  int range_site = 0;  // the site of a value outside min to max; 0: none is
  bool optional = false;
  bool strings = false;     // a string is taken too: one byte per character
  int string_site = 0;      // the site of a string left unclosed
  int first_pass_site = 0;  // must be known when pass 1 reaches it, else this site
};

// One code word of an instruction: the value of one of its operands, with
// bit 15 set or clear.
struct CodeWord {
  signed char operand = -1;  // 0 for the first operand
  bool bit15 = false;
};

struct Mnemonic {
  std::string_view name;  // lower case, as the dispatcher compares it
  Op op;
  MnemonicKind kind;
  std::string_view form;  // its operands as written behind the name ("a,b,c")
  // The operands in their order; for a list (dc.b ... dc.l) the one
  // operand that is repeated, any number of times, none included.
  unsigned char operands = 0;
  OperandSpec operand[3] = {};
  bool list = false;
  int missing_site = 0;  // the site of a required operand left out; 0: none
  // Instructions: the words, in the order written.
  unsigned char code_words = 0;
  CodeWord code[3] = {};
  // Data directives: the bytes each value takes (a string: each character).
  unsigned char value_bytes = 0;
  std::string_view emits;        // directives: what it emits, in English
  std::string_view description;  // one line of English
};

namespace isa_detail {

constexpr OperandSpec address(std::string_view name, int range_site) {
  return {name, "a word address from 0 to $7FFF", 0, 0x7fff, range_site};
}

constexpr Mnemonic three_operand(std::string_view name, Op op, int missing_site, CodeWord w1,
                                 CodeWord w2, CodeWord w3, std::string_view description) {
  return {name,
          op,
          MnemonicKind::kInstruction,
          "a,b,c",
          3,
          {address("a", 69), address("b", 69), address("c", 69)},
          false,
          missing_site,
          3,
          {w1, w2, w3},
          0,
          {},
          description};
}

constexpr Mnemonic branch(std::string_view name, Op op, std::string_view description) {
  return {name,        op, MnemonicKind::kInstruction,
          "target",    1,  {address("target", 40)},
          false,       0,  1,
          {{0, true}}, 0,  {},
          description};
}

constexpr Mnemonic data(std::string_view name, Op op, std::string_view form, OperandSpec value,
                        unsigned char bytes, std::string_view emits, std::string_view description) {
  return {name,  op,    MnemonicKind::kData, form, 1, {value}, true, 0, 0, {},
          bytes, emits, description};
}

constexpr Mnemonic plain(std::string_view name, Op op, MnemonicKind kind, std::string_view emits,
                         std::string_view description) {
  return {name, op, kind, "", 0, {}, false, 0, 0, {}, 0, emits, description};
}

constexpr OperandSpec byte_or_string(int range_site, int string_site) {
  return {
      "value",    "a byte value from -128 to 255, or a string", -128, 255, range_site, false, true,
      string_site};
}

// clang-format off
inline constexpr Mnemonic kTable[] = {
    three_operand("add", Op::Add, 37, {0}, {1}, {2},
                  "Three-operand instruction: a, b and c in three words, bit 15 clear in each."),
    three_operand("nadd", Op::Nadd, 38, {0}, {1}, {2, true},
                  "Three-operand instruction: a, b and c in three words, bit 15 set in word 3."),
    three_operand("and", Op::And, 39, {1}, {0, true}, {2, true},
                  "Three-operand instruction: b, a and c in three words, bit 15 set in words 2 "
                  "and 3."),
    three_operand("nand", Op::Nand, 55, {1}, {0, true}, {2},
                  "Three-operand instruction: b, a and c in three words, bit 15 set in word 2."),
    three_operand("or", Op::Or, 54, {0}, {1, true}, {2},
                  "Three-operand instruction: a, b and c in three words, bit 15 set in word 2."),
    three_operand("nor", Op::Nor, 56, {0}, {1, true}, {2, true},
                  "Three-operand instruction: a, b and c in three words, bit 15 set in words 2 "
                  "and 3."),
    branch("br", Op::Br, "Branch to the word address target: one word, the target with bit 15 set."),
    branch("bcc", Op::Bcc, "Branch to the word address target, assembled as br is."),
    branch("bne", Op::Bne, "Branch to the word address target, assembled as br is."),
    data("dc.b", Op::DcB, "value, ...", byte_or_string(47, 46), 1,
         "a byte for each value (-128 to 255) or character, then a zero byte if a word is left "
         "half full",
         "Bytes, two to a word, high byte first; strings one byte per character."),
    data("dc.bw", Op::DcBw, "value, ...", byte_or_string(49, 48), 2,
         "a word for each value or character: the byte, then a zero byte",
         "One word for each byte or character, the byte in its high half."),
    data("dc.w", Op::DcW, "value, ...",
         {"value", "a word value from -32768 to 65535", -32768, 65535, 50}, 2,
         "a word for each value (-32768 to 65535)",
         "Words, one for each value; a quoted operand is a character constant."),
    data("dc.l", Op::DcL, "value, ...", {"value", "any 32-bit value"}, 4,
         "two words for each value, high word first", "Long words, two words for each value."),
    {"even", Op::Even, MnemonicKind::kLayout, "[alignment [, fill]]", 2,
     {{"alignment", "any value but 0, known in the first pass (2 unless given)", INT32_MIN,
       INT32_MAX, 0, true, false, 0, 51},
      {"fill", "a byte value from -128 to 255 (0 unless given), emitted as a word", -128, 255, 52,
       true}},
     false, 0, 0, {}, 0,
     "fill words (the fill value, 0 unless given) until @ is a multiple of the alignment (2 unless "
     "given)",
     "Aligns @ to a multiple of the alignment with fill words."},
    plain("odd", Op::Odd, MnemonicKind::kLayout, "one zero byte when @ is even",
          "Puts the next byte into the low half of a word."),
    plain("label_block", Op::LabelBlock, MnemonicKind::kScope,
          "nothing; begins a new label block and a new local scope",
          "Begins a new label block: block symbols defined above are no longer seen."),
    plain("list", Op::List, MnemonicKind::kListing, "nothing; switches the listing on again",
          "Switches the list file on again after nolist (the switches count)."),
    plain("nolist", Op::Nolist, MnemonicKind::kListing, "nothing; switches the listing off",
          "Switches the list file off until the matching list."),
    {"if", Op::If, MnemonicKind::kConditional, "condition", 1,
     {{"condition", "any value, known in the first pass", INT32_MIN, INT32_MAX, 0, false, false, 0,
       34}},
     false, 0, 0, {}, 0,
     "assembles the lines up to else or endif when the condition is not 0",
     "Conditional assembly: the lines up to else or endif when the condition is not 0."},
    plain("else", Op::Else, MnemonicKind::kConditional,
          "assembles the lines up to endif when the condition of its if was 0",
          "Conditional assembly: the lines up to endif when the condition of its if was 0."),
    plain("endif", Op::Endif, MnemonicKind::kConditional, "ends the block of an if",
          "Ends the block of an if."),
};
// clang-format on

constexpr bool ordered_by_op() {
  int i = 0;
  for (const Mnemonic& m : kTable)
    if (static_cast<int>(m.op) != i++) return false;
  return i == static_cast<int>(Op::None);
}
static_assert(ordered_by_op(), "the table holds every Op once, in the order of Op");

}  // namespace isa_detail

// Every statement name, in the order of Op.
constexpr std::span<const Mnemonic> mnemonics() { return isa_detail::kTable; }

// The entry of an Op other than Op::None.
constexpr const Mnemonic& mnemonic(Op op) { return isa_detail::kTable[static_cast<int>(op)]; }

// The entry of a statement name, capitals folded as the assembler folds
// them; nullptr for a name that is none.
const Mnemonic* find_mnemonic(std::string_view name);

// The kind in English: "instruction", "data directive", "layout directive",
// "scope directive", "conditional", "listing control".
std::string_view kind_name(MnemonicKind kind);

// How the highlighters colour a statement name.
enum class NameClass : unsigned char { kInstruction, kDirective, kConditional };
constexpr NameClass name_class(MnemonicKind kind) {
  return kind == MnemonicKind::kInstruction   ? NameClass::kInstruction
         : kind == MnemonicKind::kConditional ? NameClass::kConditional
                                              : NameClass::kDirective;
}

// The code word that holds an instruction's operand, or nullptr.
constexpr const CodeWord* word_of(const Mnemonic& m, int operand, int* index = nullptr) {
  for (int i = 0; i < m.code_words; ++i)
    if (m.code[i].operand == operand) {
      if (index) *index = i;
      return &m.code[i];
    }
  return nullptr;
}

// What a statement assembles into, in English: for an instruction its words
// ("three words: b, a+$8000, c"), for a directive `emits`.
std::string encoding_text(const Mnemonic& m);

}  // namespace orvik
