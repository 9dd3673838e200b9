#include "discovery/discover.hpp"

namespace desk::discovery {

DiscoverResult DiscoverState::once(const std::optional<net::Ipv4>& source, const Runner& run) {
  {
    const std::lock_guard lock(discoverMu_);
    if (running_) {
      DiscoverResult copy{std::nullopt, lastNote_};
      if (!last_.empty()) copy.nodes = last_;
      return copy;
    }
    running_ = true;
  }
  RunResult result;
  try {
    result = run ? run(source) : runner_(source);
  } catch (...) {
    // A run that cannot even allocate must not leave discovery stuck.
    const std::lock_guard lock(discoverMu_);
    running_ = false;
    throw;
  }
  const std::lock_guard lock(discoverMu_);
  last_ = result.nodes;
  lastNote_ = result.note;
  running_ = false;
  return {std::move(result.nodes), std::move(result.note)};
}

}  // namespace desk::discovery
