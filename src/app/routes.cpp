#include "app/routes.hpp"

#include "discovery/discover.hpp"
#include "discovery/interfaces.hpp"
#include "recent/recent.hpp"
#include "relay/frame_socket.hpp"
#include "relay/send.hpp"

namespace desk::app {

using http::Access;
using http::Work;

std::vector<http::Route> routeTable(Services& services) {
  auto& beats = services.beats;
  auto& snapshots = services.snapshots;
  const auto health = [&beats](const http::Request& r) { return liveness::health(beats, r); };
  const auto heartbeat = [&beats](const http::Request& r) { return liveness::heartbeat(beats, r); };
  auto& discoveries = services.discoveries;
  const auto discover = [&discoveries](const http::Request& r) { return discovery::discoverHTTP(discoveries, r); };
  // Frames keep the service alive as heartbeats do: a page whose timers a
  // hidden tab slows down still streams them from its worker.
  const auto frames = [&beats](std::string_view message) {
    beats.noteHeartbeat();
    return relay::relayFrame(message);
  };
  const auto snapshot = [&snapshots](const http::Request& r) { return snapshot::snapshot(snapshots, r); };
  // clang-format off
  return {
      {"/health",      {},             "",                              health,                  Access::anyOrigin, Work::quick},
      {"/heartbeat",   {},             "",                              heartbeat,               Access::anyOrigin, Work::quick},
      {"/quit",        {"POST"},       "Ukončení je odeslání.",         liveness::quit,          Access::pageOnly,  Work::quick},
      {"/send",        {"POST"},       "Odeslání je POST.",             relay::sendUDP,          Access::pageOnly,  Work::blocking},
      {"/send-frame",  {"POST"},       "Odeslání je POST.",             relay::sendFrame,        Access::pageOnly,  Work::blocking},
      {"/output",      {"GET"},        "Výstup se otevírá jako WebSocket.", relay::outputSocketOnly, Access::pageOnly, Work::quick, 0, frames},
      {"/interfaces",  {"GET"},        "Seznam adres je čtení.",        discovery::listInterfaces, Access::pageOnly, Work::blocking},
      {"/discover",    {"POST"},       "Hledání je POST.",              discover,                Access::pageOnly,  Work::waiting},
      {"/snapshot",    {"GET", "PUT"}, "Snapshot je čtení nebo zápis.", snapshot,                Access::anyOrigin, Work::blocking, snapshot::snapshotLimit},
      {"/recent",      {},             "",                              recent::recentList,      Access::pageOnly,  Work::blocking, recent::ignoredBodyLimit},
      {"/pick-html",   {"POST"},       "Výběr souboru je zápis.",       recent::pickHTML,        Access::pageOnly,  Work::waiting, recent::ignoredBodyLimit},
      {"/open-recent", {},             "",                              recent::openRecent,      Access::pageOnly,  Work::blocking},
  };
  // clang-format on
}

}  // namespace desk::app
