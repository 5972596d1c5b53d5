// Reading the source once: the scratch files of writing ahead.
#include "ahead.hpp"

namespace orvik {

bool Ahead::start(bool allowed, const std::string& list, const std::string& bin) {
  ctx_.writing = 0;
  ctx_.filled_ahead = 0;
  lst_.reset();
  bin_.reset();
  if (!allowed) return false;
  lst_ = ctx_.fs.open_scratch(list);
  if (lst_) bin_ = ctx_.fs.open_scratch(bin);
  if (!bin_) {
    lst_.reset();
    return false;
  }
  ctx_.writing = 1;
  return true;
}

bool Ahead::complete(bool settled) {
  return ctx_.writing && !ctx_.pass2 && settled && lst_->settle() && bin_->settle();
}

void Ahead::copy_into(OutStream& lst, OutStream& bin) {
  taken_ = true;
  if (!lst_->copy_to(lst)) lst.fail();
  if (!bin_->copy_to(bin)) bin.fail();
  lst_.reset();
  bin_.reset();
}

}  // namespace orvik
