#pragma once
// The frame clock's real time: the platform's precise timer while the clock
// runs, released while it rests, and a raised priority for the clock's thread.

#include "output/clock.hpp"
#include "platform/platform.hpp"

#include <optional>

namespace desk::output {

class PreciseWaiter final : public Waiter {
 public:
  Clock::time_point now() override { return Clock::now(); }
  void waitUntil(Clock::time_point deadline) override;
  void rest() override { timer_.reset(); }

 private:
  std::optional<platform::FrameTimer> timer_;  // only the clock's thread touches it
  bool priorityTried_ = false;
};

}  // namespace desk::output
