// Message texts, console output and the end of a run.
#include "messages.hpp"

#include <cstring>

namespace orvik {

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

void Context::print_string(const char* text) {
  con.write(text, std::strlen(text));
}

void Context::print_dec(int value) {
  char digits[12];
  int n = 0;
  // Work on the magnitude as an unsigned value, so that the most negative
  // int has one too.
  unsigned magnitude = static_cast<unsigned>(value);
  if (value < 0) {
    con.write("-", 1);
    magnitude = 0u - magnitude;
  }
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (n > 0) con.write(&digits[--n], 1);
}

void Context::ende(int site, int message) {
  print_string("\n\n");
  print_dec(site);
  print_string(" : ");
  print_string(meld[message]);
  print_string(" in Zeile ");
  print_dec(line_nr);
  print_string("\n");
  con.flush();
  mac.reset();
  // In pass 1 neither output file is open. After pass 2 the list file is
  // still open only when closing the BIN file failed (site 41); it is closed
  // here as well, so that the run ends with every file settled.
  if (lst) lst->close();
  lst.reset();
  if (bin) bin->close();
  bin.reset();
  throw RunEnd{site, message};
}

void Context::close_checked(std::unique_ptr<OutStream>& file) {
  bool ok = file->close();
  file.reset();
  if (!ok) ende(41, 37);
}

}  // namespace orvik
