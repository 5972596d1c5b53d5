// The list file: code fields with their line headers, the echo of every source
// line at column 40, and the symbol dump after pass 2.
#pragma once

#include "messages.hpp"
#include "reader.hpp"
#include "symbols.hpp"

namespace orvik {

class Listing : public LineSink {
 public:
  Listing(Context& ctx, const Symbols& sym) : ctx_(ctx), sym_(sym) {}

  // The list file has just been opened (start of pass 2).
  void start_pass2() {
    out_ = ctx_.lst.get();
    line_sp = 0;
    list_level = 0;
  }

  void list_char(int c) {
    if (list_level >= 0) out_->put(c);
    line_sp = c == '\n' ? 0 : line_sp + 1;
  }
  void list_byte(int b);
  void echo(const unsigned char* line, int length) override;
  void list_label();

  int line_sp = 0;     // the column, counted whether written or not
  int list_level = 0;  // written while 0 or more

 private:
  void list_hex8(int32_t v);

  Context& ctx_;
  const Symbols& sym_;
  OutStream* out_ = nullptr;
};

}  // namespace orvik
