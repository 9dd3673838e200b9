#pragma once
// POST /discover: at most one discovery run at a time; a request that meets
// a run in progress gets the last finished run's result at once.

#include "discovery/node.hpp"
#include "discovery/run.hpp"
#include "http/message.hpp"
#include "net/ipv4.hpp"

#include <functional>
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

// The single-flight wrapper around `run` (discoverNodes in the service).
DiscoverResult discoverOnce(const std::optional<net::Ipv4>& source, const Runner& run = discoverNodes);

http::Reply discoverHTTP(const http::Request& request);

}  // namespace desk::discovery
