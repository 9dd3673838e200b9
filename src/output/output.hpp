#pragma once
// The one output of the service: the page's levels, sent at the set rate from
// the frame clock's thread until it is stopped. Frames, bursts and the
// terminating packets of a stop leave one after another, never interleaved.

#include "output/clock.hpp"
#include "output/counters.hpp"
#include "output/plan.hpp"
#include "wire/output_message.hpp"

#include <functional>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

namespace desk::output {

// Sends a frame's packets from the source, all at once; for each, sets its
// entry of `failures` (the same length) to empty when it left, else to why
// not (a text for the status panel).
using Send = std::function<void(std::span<const Packet* const> frame, const wire::SourceSetting& source,
                                std::span<std::string_view> failures)>;

class Output {
 public:
  Output(Waiter& waiter, Send send);
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void setCid(const wire::Cid& cid);
  void apply(const wire::OutputUpdate& update);
  void start();
  // Stops the clock, then sends the terminating packets of every sACN output
  // on the wire before returning. Harmless when stopped.
  void stop();
  // `frames` frames now, one after another, running or not.
  void burst(int frames);
  Stats stats();

 private:
  void tick();
  void sendJobs(std::vector<Job> jobs);  // with sendMu_ held

  Waiter& waiter_;
  Send send_;
  std::mutex sendMu_;   // one frame on the wire at a time
  std::mutex stateMu_;  // plan_, counters_, running_; never held while sending
  OutputPlan plan_;
  Counters counters_;
  bool running_ = false;
  FrameClock clock_;  // declared last: its thread ends before the rest goes
};

}  // namespace desk::output
