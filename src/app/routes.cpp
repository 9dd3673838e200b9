#include "app/routes.hpp"

#include "discovery/discover.hpp"
#include "discovery/interfaces.hpp"
#include "recent/recent.hpp"
#include "relay/send.hpp"

namespace desk::app {

using http::Access;

std::vector<http::Route> routeTable(Services& services) {
  auto& beats = services.beats;
  auto& snapshots = services.snapshots;
  auto& discoveries = services.discoveries;
  return {
      {"/health", [&beats](const http::Request& r) { return liveness::health(beats, r); }, Access::anyOrigin},
      {"/heartbeat", [&beats](const http::Request& r) { return liveness::heartbeat(beats, r); }, Access::anyOrigin},
      {"/quit", liveness::quit, Access::pageOnly},
      {"/send", relay::sendUDP, Access::pageOnly},
      {"/send-frame", relay::sendFrame, Access::pageOnly},
      {"/interfaces", discovery::listInterfaces, Access::pageOnly},
      {"/discover", [&discoveries](const http::Request& r) { return discovery::discoverHTTP(discoveries, r); },
       Access::pageOnly},
      {"/snapshot", [&snapshots](const http::Request& r) { return snapshot::snapshot(snapshots, r); },
       Access::anyOrigin, snapshot::snapshotLimit},
      {"/recent", recent::recentList, Access::pageOnly, recent::ignoredBodyLimit},
      {"/pick-html", recent::pickHTML, Access::pageOnly, recent::ignoredBodyLimit},
      {"/open-recent", recent::openRecent, Access::pageOnly},
  };
}

}  // namespace desk::app
