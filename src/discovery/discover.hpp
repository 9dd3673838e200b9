#pragma once
// POST /discover: at most one discovery run at a time; a request that meets
// a run in progress gets the last finished run's result at once.

#include "discovery/node.hpp"
#include "discovery/run.hpp"
#include "net/ipv4.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace desk::discovery {

struct DiscoverResult {
  // A run's own list is always there; a copy handed out during a run is
  // absent when no run has finished or the last one found nothing.
  std::optional<std::vector<DiscoveredNode>> nodes;
  std::string note;
};

using Runner = std::function<RunResult(const std::optional<net::Ipv4>&)>;

// The single-flight state of discovery, one per service. The lock is held
// only to test, copy and store, never during a run.
class DiscoverState {
 public:
  // `runner` does each run (discoverNodes over the service's Art-Net port).
  explicit DiscoverState(Runner runner = {}) : runner_(std::move(runner)) {}
  // Runs `run`, else the state's runner, unless a run is in progress.
  DiscoverResult once(const std::optional<net::Ipv4>& source, const Runner& run = {});

 private:
  Runner runner_;
  std::mutex discoverMu_;
  bool running_ = false;
  std::vector<DiscoveredNode> last_;
  std::string lastNote_;
};

}  // namespace desk::discovery
