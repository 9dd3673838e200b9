// Frame deadlines on a waitable timer of high resolution (Windows 10 1803 and
// later); older systems get an ordinary one with the timer period at 1 ms.
#include "platform/platform.hpp"

#include <timeapi.h>
#include <windows.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace desk::platform {

FrameTimer::FrameTimer() {
  handle_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  if (handle_) return;
  periodRaised_ = timeBeginPeriod(1) == TIMERR_NOERROR;
  handle_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
}

FrameTimer::~FrameTimer() {
  if (handle_) CloseHandle(handle_);
  if (periodRaised_) timeEndPeriod(1);
}

void FrameTimer::waitUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return;
  // Relative due times are negative, in units of 100 ns.
  const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() / 100;
  LARGE_INTEGER due{};
  due.QuadPart = -static_cast<LONGLONG>(ticks > 0 ? ticks : 1);
  if (handle_ && SetWaitableTimerEx(handle_, &due, 0, nullptr, nullptr, nullptr, 0)) {
    WaitForSingleObject(handle_, INFINITE);
    return;
  }
  Sleep(static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
}

bool raiseThreadPriority() {
  return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST) != 0;
}

}  // namespace desk::platform
