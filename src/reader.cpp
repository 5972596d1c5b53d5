// End of a statement line, and discarding a switched-off line.
#include "reader.hpp"

namespace orvik {

// Rejects anything but blanks or a comment left on the line, hands the
// captured line to the list file in pass 2 and counts the line.
void Reader::read_eol() {
  if (last_ch == LF) {
    last_ch = 0;
  } else if (last_ch != -1) {
    while (read_char() == ' ') {
    }
    if (last_ch == LF)
      last_ch = 0;
    else if (last_ch != -1)
      ctx_.ende(78, 20);
  }
  if (ctx_.pass2) {
    sink_.echo(last_line, l_line_lang);
    l_line_lang = 0;
  }
  ctx_.line_nr = static_cast<int>(static_cast<unsigned>(ctx_.line_nr) + 1u);
}

// Reads the rest of the line through the usual rules, without closing it.
void Reader::skip_line() {
  while (last_ch != LF && last_ch != -1) read_char();
}

}  // namespace orvik
