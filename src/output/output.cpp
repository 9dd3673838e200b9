#include "output/output.hpp"

#include "texts/texts.hpp"

namespace desk::output {

Output::Output(Waiter& waiter, Send send)
    : waiter_(waiter),
      send_(std::move(send)),
      clock_(
          waiter, [this] { tick(); },
          [this](std::uint64_t frames) {
            std::lock_guard lock(stateMu_);
            counters_.skipped(frames);
          }) {}

void Output::setCid(const wire::Cid& cid) {
  std::lock_guard lock(stateMu_);
  plan_.setCid(cid);
}

void Output::apply(const wire::OutputUpdate& update) {
  std::uint8_t fps;
  {
    std::lock_guard lock(stateMu_);
    plan_.apply(update);
    fps = plan_.fps();
  }
  clock_.setFps(fps);
}

void Output::start() {
  std::uint8_t fps;
  {
    std::lock_guard lock(stateMu_);
    if (running_) return;
    running_ = true;
    plan_.start();
    fps = plan_.fps();
  }
  clock_.start(fps);
}

void Output::stop() {
  clock_.stop();
  std::lock_guard sending(sendMu_);
  std::vector<Job> goodbye;
  {
    std::lock_guard lock(stateMu_);
    running_ = false;
    goodbye = plan_.leave();
  }
  if (!goodbye.empty()) sendJobs(std::move(goodbye));
}

void Output::burst(int frames) {
  for (int i = 0; i < frames; ++i) {
    std::lock_guard sending(sendMu_);
    std::vector<Job> jobs;
    {
      std::lock_guard lock(stateMu_);
      jobs = plan_.frame(waiter_.now(), false);
    }
    sendJobs(std::move(jobs));
  }
}

void Output::tick() {
  std::lock_guard sending(sendMu_);
  std::vector<Job> jobs;
  {
    std::lock_guard lock(stateMu_);
    // A stop that came between the clock's check and here has said goodbye.
    if (!running_) return;
    jobs = plan_.frame(waiter_.now(), true);
  }
  sendJobs(std::move(jobs));
}

void Output::sendJobs(std::vector<Job> jobs) {
  wire::SourceSetting source;
  {
    std::lock_guard lock(stateMu_);
    source = plan_.source();
  }
  std::vector<JobOutcome> outcomes;
  outcomes.reserve(jobs.size());
  std::vector<const Packet*> frame;
  std::vector<std::size_t> sentBy;  // the outcome of each packet in `frame`
  for (const auto& job : jobs) {
    if (job.packet && source.kind != wire::SourceKind::unusable) {
      sentBy.push_back(outcomes.size());
      frame.push_back(&*job.packet);
    }
    outcomes.push_back({job.label, job.packet ? texts::sourceUnusable : job.failure});
  }
  if (!frame.empty()) {
    std::vector<std::string_view> failures(frame.size());
    send_(frame, source, failures);
    for (std::size_t i = 0; i < frame.size(); ++i) outcomes[sentBy[i]].failure = failures[i];
  }
  std::lock_guard lock(stateMu_);
  counters_.frame(waiter_.now(), outcomes);
}

Stats Output::stats() {
  std::lock_guard lock(stateMu_);
  auto s = counters_.stats(waiter_.now());
  s.running = running_;
  s.fps = plan_.fps();
  return s;
}

}  // namespace desk::output
