#pragma once
// The service has no window: it lives while somebody sends heartbeats and
// ends itself when they stop.

#include <chrono>
#include <mutex>

namespace desk::liveness {

using Clock = std::chrono::steady_clock;

inline constexpr auto checkPeriod = std::chrono::seconds(1);
inline constexpr auto gracePeriod = std::chrono::seconds(15);
inline constexpr auto idleLimit = std::chrono::seconds(6);
inline constexpr auto quitDelay = std::chrono::milliseconds(150);

// Whether a watchdog check at `now` ends the process. Both limits are strict.
bool shouldExit(Clock::time_point started, Clock::time_point lastBeat, bool seenBeat, Clock::time_point now);

class Heartbeats {
 public:
  explicit Heartbeats(Clock::time_point started) : started_(started), lastBeat_(started) {}

  void noteHeartbeat();
  bool shouldExitAt(Clock::time_point now);

 private:
  std::mutex beatMu_;
  const Clock::time_point started_;
  Clock::time_point lastBeat_;
  bool seenBeat_ = false;
};

// Checks once a second and ends the process when heartbeats have stopped.
[[noreturn]] void watchHeartbeat(Heartbeats& beats);

// Ends the process at once: no clean-up, requests in flight are cut off.
[[noreturn]] void exitNow(int code);

}  // namespace desk::liveness
