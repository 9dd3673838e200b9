#pragma once
// A source's levels as a receiver applies them, and those waiting for the
// source's next sync packet. A source that sent a sync within the limit is
// synchronised: the levels it sends wait for its next sync. Before its first
// sync, and once its syncs stop for longer than the limit, levels apply at
// once (what waited too): a receiver cannot tell a source whose sync it
// never hears from one that does not sync, and must not freeze on it.

#include "wire/dmx.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace desk::monitor {

using Clock = std::chrono::steady_clock;

// Slots as a packet carries them, the missing ones 0, the surplus cut.
wire::Slots slotsOf(std::span<const std::uint8_t> slots);

class SyncHold {
 public:
  explicit SyncHold(Clock::duration limit) : limit_(limit) {}

  // New levels; they wait when `mayWait` and the source is synchronised.
  // True when the applied levels changed.
  bool take(std::span<const std::uint8_t> slots, bool mayWait, Clock::time_point now);
  // The source's sync: what waits applies. True when the applied levels changed.
  bool sync(Clock::time_point now);
  // Forgets the syncs heard and drops what waits: the source started again
  // or syncs on another address.
  void unsync();

  bool synchronised(Clock::time_point now) const;
  const wire::Slots& applied(Clock::time_point now) const;
  // The instant after which what waits applies by time alone.
  std::optional<Clock::time_point> releaseAfter() const;

 private:
  Clock::duration limit_;
  wire::Slots applied_{};
  wire::Slots waiting_{};
  bool holding_ = false;
  std::optional<Clock::time_point> lastSync_;
};

}  // namespace desk::monitor
