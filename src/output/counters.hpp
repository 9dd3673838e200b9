#pragma once
// The output's counters as the status panel shows them: frames, packets and
// failed packets of the last second, totals, the last destination and the
// last error.

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace desk::output {

struct Stats {
  bool running = false;
  std::uint8_t fps = 0;
  std::uint64_t framesPerSecond = 0;
  std::uint64_t packetsPerSecond = 0;
  std::uint64_t failedPerSecond = 0;
  std::uint64_t framesSent = 0;
  std::uint64_t framesSkipped = 0;
  std::uint64_t packetsSent = 0;
  std::uint64_t packetsFailed = 0;
  std::string lastLabel;
  std::string lastError;
};

// The outcome of one job: its label and, when it failed, why.
struct JobOutcome {
  std::string_view label;
  std::string_view failure;
};

class Counters {
 public:
  using Clock = std::chrono::steady_clock;

  // One frame's outcomes, in the order sent. The last error is that of the
  // frame's last job (a success clears it); the last label joins the labels
  // of the jobs that were sent, keeps the old one when all failed, and
  // empties for a frame without jobs.
  void frame(Clock::time_point at, const std::vector<JobOutcome>& outcomes);
  void skipped(std::uint64_t frames) { framesSkipped_ += frames; }
  Stats stats(Clock::time_point now) const;

 private:
  struct Second {
    Clock::time_point at;
    std::uint64_t sent;
    std::uint64_t failed;
  };
  std::deque<Second> window_;  // frames of the last second, oldest first
  std::uint64_t framesSent_ = 0;
  std::uint64_t framesSkipped_ = 0;
  std::uint64_t packetsSent_ = 0;
  std::uint64_t packetsFailed_ = 0;
  std::string lastLabel_;
  std::string lastError_;
};

}  // namespace desk::output
