// Frame deadlines on the monotonic clock, which steady_clock reads too.
#include "platform/platform.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace desk::platform {

FrameTimer::FrameTimer() = default;
FrameTimer::~FrameTimer() = default;

void FrameTimer::waitUntil(std::chrono::steady_clock::time_point deadline) {
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
  timespec at{};
  at.tv_sec = static_cast<time_t>(since / 1'000'000'000);
  at.tv_nsec = static_cast<long>(since % 1'000'000'000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

bool raiseThreadPriority() {
  // Round robin at the lowest real-time level: above every ordinary thread,
  // yet sharing with any other real-time work. Needs a real-time allowance.
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_RR);
  if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0) return true;
  // Else the thread's own nice value, as far down as the limit allows.
  const auto thread = static_cast<id_t>(gettid());
  for (int nice = -10; nice < 0; nice += 5) {
    if (setpriority(PRIO_PROCESS, thread, nice) == 0) return true;
  }
  return false;
}

}  // namespace desk::platform
