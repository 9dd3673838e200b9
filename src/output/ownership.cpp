#include "output/ownership.hpp"

namespace desk::output {

void Ownership::claim(Id id, std::function<void()> replaced) {
  std::function<void()> tell;
  {
    std::lock_guard lock(mu_);
    if (owner_ && *owner_ != id) tell = std::move(ownerReplaced_);
    owner_ = id;
    ownerReplaced_ = std::move(replaced);
  }
  if (tell) tell();
}

bool Ownership::owns(Id id) const {
  std::lock_guard lock(mu_);
  return owner_ == id;
}

bool Ownership::release(Id id) {
  std::lock_guard lock(mu_);
  if (owner_ != id) return false;
  owner_.reset();
  ownerReplaced_ = nullptr;
  return true;
}

}  // namespace desk::output
