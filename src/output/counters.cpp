#include "output/counters.hpp"

namespace desk::output {
namespace {

constexpr auto window = std::chrono::seconds(1);

}  // namespace

void Counters::frame(Clock::time_point at, const std::vector<JobOutcome>& outcomes) {
  std::string labels;
  std::uint64_t sent = 0, failed = 0;
  for (const auto& outcome : outcomes) {
    if (!outcome.failure.empty()) {
      lastError_ = outcome.failure;
      ++failed;
      continue;
    }
    lastError_.clear();
    ++sent;
    if (outcome.label.empty()) continue;
    if (!labels.empty()) labels += ", ";
    labels += outcome.label;
  }
  if (!labels.empty()) {
    lastLabel_ = std::move(labels);
  } else if (outcomes.empty()) {
    lastLabel_.clear();
  }
  packetsSent_ += sent;
  packetsFailed_ += failed;
  ++framesSent_;
  window_.push_back({at, sent, failed});
  while (!window_.empty() && at - window_.front().at > window) window_.pop_front();
}

Stats Counters::stats(Clock::time_point now) const {
  Stats s;
  for (const auto& frame : window_) {
    if (now - frame.at > window) continue;
    ++s.framesPerSecond;
    s.packetsPerSecond += frame.sent;
    s.failedPerSecond += frame.failed;
  }
  s.framesSent = framesSent_;
  s.framesSkipped = framesSkipped_;
  s.packetsSent = packetsSent_;
  s.packetsFailed = packetsFailed_;
  s.lastLabel = lastLabel_;
  s.lastError = lastError_;
  return s;
}

}  // namespace desk::output
