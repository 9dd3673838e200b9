#pragma once

#include "app/monitor_desk.hpp"
#include "app/output_socket.hpp"
#include "discovery/discover.hpp"
#include "http/route.hpp"
#include "liveness/liveness.hpp"
#include "rdm/service.hpp"
#include "recent/recent.hpp"
#include "snapshot/snapshot.hpp"

#include <vector>

namespace desk::app {

// Process-wide state that handlers share, each part behind its own lock.
struct Services {
  liveness::Heartbeats& beats;
  snapshot::SnapshotStore& snapshots;
  discovery::DiscoverState& discoveries;
  recent::RecentState& recents;
  OutputDesk& outputs;
  rdm::Service& rdm;
  MonitorDesk& monitor;
};

std::vector<http::Route> routeTable(Services& services);

}  // namespace desk::app
