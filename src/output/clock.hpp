#pragma once
// The output's frame clock: a thread of its own that calls `frame` at
// start + n × 1/fps. A frame up to two periods late is sent at once (a busy
// machine keeps the rate); when the clock is further behind (the machine
// stalled), the missed frames are skipped, not sent late in a burst. Time
// and waiting come from a Waiter, so that tests can run it on a clock of
// their own.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace desk::output {

class Waiter {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~Waiter() = default;
  virtual Clock::time_point now() = 0;
  // Returns at `deadline` or a little after; never much before.
  virtual void waitUntil(Clock::time_point deadline) = 0;
  // The clock has stopped: resources held for precise waits may go.
  virtual void rest() {}
};

class FrameClock {
 public:
  using Clock = Waiter::Clock;
  // `frame` runs on the clock's thread, one call at a time; `skipped(n)` when
  // n frames were left out. Both outlive the clock.
  FrameClock(Waiter& waiter, std::function<void()> frame, std::function<void(std::uint64_t)> skipped);
  ~FrameClock();
  FrameClock(const FrameClock&) = delete;
  FrameClock& operator=(const FrameClock&) = delete;

  // The first frame at once, then one per period.
  void start(std::uint8_t fps);
  // The next frame one new period from now.
  void setFps(std::uint8_t fps);
  // No frame starts after this returns; one in progress completes.
  void stop();

 private:
  void run();

  Waiter& waiter_;
  std::function<void()> frame_;
  std::function<void(std::uint64_t)> skipped_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool running_ = false;
  bool ending_ = false;
  std::uint8_t fps_ = 40;
  std::uint64_t generation_ = 0;  // moves on every start and rate change
  bool startsAtOnce_ = false;
  std::thread thread_;
};

}  // namespace desk::output
