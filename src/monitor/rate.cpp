/*
 * Each ring slot remembers which tenth it counts, so old counts need no clearing until the slot is
 * used again.
 */
#include "monitor/rate.hpp"

#include <ratio>

namespace desk::monitor {
namespace {

using Tenths = std::chrono::duration<std::int64_t, std::deci>;

std::int64_t tenthAt(Clock::time_point at) {
  return std::chrono::floor<Tenths>(at.time_since_epoch()).count();
}

// % keeps the sign in C++: tenth -1 with 11 slots gives -1, then 10.
std::size_t slotOf(std::int64_t tenth, std::size_t slots) {
  const auto n = static_cast<std::int64_t>(slots);
  return static_cast<std::size_t>(((tenth % n) + n) % n);
}

}  // namespace

void RateMeter::count(Clock::time_point at) {
  const auto tenth = tenthAt(at);
  const auto slot = slotOf(tenth, slots);
  if (tenthOf_[slot] != tenth) {
    tenthOf_[slot] = tenth;
    counts_[slot] = 0;
  }
  ++counts_[slot];
}

std::uint32_t RateMeter::perSecond(Clock::time_point now) const {
  const auto tenth = tenthAt(now);
  std::uint32_t sum = 0;
  for (std::size_t slot = 0; slot < slots; ++slot) {
    const auto age = tenth - tenthOf_[slot];
    // Age 0 is still filling: in tenth 25, tenths 15 to 24 count.
    if (age >= 1 && age <= 10) sum += counts_[slot];
  }
  return sum;
}

}  // namespace desk::monitor
