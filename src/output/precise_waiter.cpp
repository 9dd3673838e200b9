#include "output/precise_waiter.hpp"

#include "log/log.hpp"

namespace desk::output {

void PreciseWaiter::waitUntil(Clock::time_point deadline) {
  if (!priorityTried_) {
    priorityTried_ = true;
    if (!platform::raiseThreadPriority()) log::event("output: the frame clock runs at normal priority");
  }
  if (!timer_) timer_.emplace();
  timer_->waitUntil(deadline);
}

}  // namespace desk::output
