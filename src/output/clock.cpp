#include "output/clock.hpp"

#include <algorithm>

namespace desk::output {
namespace {

// A long wait is cut into pieces so that a start or a new rate is seen soon.
constexpr auto longestWait = std::chrono::milliseconds(50);
// A wake this many frames late still sends the frames it missed, at once, so
// that a busy machine keeps the rate; further behind, the machine stalled and
// the missed frames are left out rather than sent in a burst. The page's own
// clock follows the same rule; both are tested on tests/fixtures/rules.json.
constexpr std::uint64_t catchUpFrames = 2;

// The due time of frame `number`, exact in the long run: 44 fps is 44 frames
// a second, not 43.5 of a whole-millisecond interval.
Waiter::Clock::duration dueAfter(std::uint64_t number, std::uint8_t fps) {
  return std::chrono::duration_cast<Waiter::Clock::duration>(
      std::chrono::nanoseconds(number * 1'000'000'000ULL / std::max<std::uint8_t>(fps, 1)));
}

}  // namespace

FrameClock::FrameClock(Waiter& waiter, std::function<void()> frame, std::function<void(std::uint64_t)> skipped)
    : waiter_(waiter), frame_(std::move(frame)), skipped_(std::move(skipped)), thread_([this] { run(); }) {}

FrameClock::~FrameClock() {
  {
    std::lock_guard lock(mu_);
    ending_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void FrameClock::start(std::uint8_t fps) {
  {
    std::lock_guard lock(mu_);
    running_ = true;
    fps_ = fps;
    startsAtOnce_ = true;
    ++generation_;
  }
  wake_.notify_all();
}

void FrameClock::setFps(std::uint8_t fps) {
  std::lock_guard lock(mu_);
  if (fps == fps_) return;
  fps_ = fps;
  startsAtOnce_ = false;
  ++generation_;
}

void FrameClock::stop() {
  std::lock_guard lock(mu_);
  running_ = false;
}

void FrameClock::run() {
  std::unique_lock lock(mu_);
  std::uint64_t armed = 0;  // the generation `origin` belongs to
  Clock::time_point origin;
  std::uint64_t number = 0;  // the frame waited for
  while (!ending_) {
    if (!running_) {
      lock.unlock();
      waiter_.rest();
      lock.lock();
      wake_.wait(lock, [this] { return running_ || ending_; });
      continue;
    }
    if (armed != generation_) {
      armed = generation_;
      origin = waiter_.now();
      number = startsAtOnce_ ? 0 : 1;
    }
    const auto fps = fps_;
    const auto due = origin + dueAfter(number, fps);
    const auto now = waiter_.now();
    if (now < due) {
      lock.unlock();
      waiter_.waitUntil(std::min(due, now + longestWait));
      lock.lock();
      continue;
    }
    // The latest frame whose time has come.
    const auto latest = static_cast<std::uint64_t>((now - origin) * fps / std::chrono::seconds(1));
    const auto left = latest > number + catchUpFrames ? latest - number : 0;
    number += left + 1;
    lock.unlock();
    if (left) skipped_(left);
    frame_();
    lock.lock();
  }
}

}  // namespace desk::output
