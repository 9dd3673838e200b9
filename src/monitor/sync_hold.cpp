#include "monitor/sync_hold.hpp"

#include <algorithm>

namespace desk::monitor {

wire::Slots slotsOf(std::span<const std::uint8_t> slots) {
  wire::Slots all{};
  std::copy_n(slots.begin(), std::min(slots.size(), all.size()), all.begin());
  return all;
}

bool SyncHold::take(std::span<const std::uint8_t> slots, bool mayWait, Clock::time_point now) {
  if (mayWait && synchronised(now)) {
    waiting_ = slotsOf(slots);
    holding_ = true;
    return false;
  }
  const auto next = slotsOf(slots);
  const bool changed = next != applied(now);
  applied_ = next;
  holding_ = false;
  return changed;
}

bool SyncHold::sync(Clock::time_point now) {
  const bool changed = holding_ && synchronised(now) && waiting_ != applied_;
  lastSync_ = now;
  if (holding_) applied_ = waiting_;
  holding_ = false;
  return changed;
}

void SyncHold::unsync() {
  holding_ = false;
  lastSync_.reset();
}

bool SyncHold::synchronised(Clock::time_point now) const {
  return lastSync_ && now - *lastSync_ <= limit_;
}

const wire::Slots& SyncHold::applied(Clock::time_point now) const {
  return holding_ && !synchronised(now) ? waiting_ : applied_;
}

std::optional<Clock::time_point> SyncHold::releaseAfter() const {
  if (!holding_ || !lastSync_) return std::nullopt;
  return *lastSync_ + limit_;
}

}  // namespace desk::monitor
