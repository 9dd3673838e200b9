#pragma once
// Packets per second, counted in tenths of a second in a fixed ring, so that
// counting a packet never allocates.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace desk::monitor {

using Clock = std::chrono::steady_clock;

class RateMeter {
 public:
  void count(Clock::time_point at);
  // The packets of the ten whole tenths before the one `now` falls in.
  std::uint32_t perSecond(Clock::time_point now) const;

 private:
  static constexpr std::size_t slots = 11;  // ten whole tenths and the one filling
  std::array<std::int64_t, slots> tenthOf_{};
  std::array<std::uint32_t, slots> counts_{};
};

}  // namespace desk::monitor
