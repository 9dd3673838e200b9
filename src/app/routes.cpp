#include "app/routes.hpp"

#include "app/messages.hpp"
#include "app/rdm_handlers.hpp"
#include "discovery/discover.hpp"
#include "discovery/interfaces.hpp"
#include "relay/frame_socket.hpp"
#include "relay/send.hpp"
#include "texts/rdm.hpp"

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
  auto& recents = services.recents;
  const auto recentList = [&recents](const http::Request& r) { return recent::recentList(recents, r); };
  const auto pickHTML = [&recents](const http::Request& r) { return recent::pickHTML(recents, r); };
  const auto openRecent = [&recents](const http::Request& r) { return recent::openRecent(recents, r); };
  auto& rdm = services.rdm;
  const auto rdmView = [&rdm](const http::Request& r) { return rdmState(rdm, r); };
  const auto rdmFind = [&rdm](const http::Request& r) { return rdmSearch(rdm, r); };
  const auto rdmTalk = [&rdm](const http::Request& r) { return rdmDevice(rdm, r); };
  // clang-format off
  return {
      {"/health",      {},             "",                           health,                    Access::anyOrigin, Work::quick},
      {"/heartbeat",   {},             "",                           heartbeat,                 Access::anyOrigin, Work::quick},
      {"/quit",        {"POST"},       messages::quitIsPost,         liveness::quit,            Access::pageOnly,  Work::quick},
      {"/send",        {"POST"},       messages::sendIsPost,         relay::sendUDP,            Access::pageOnly,  Work::blocking},
      {"/send-frame",  {"POST"},       messages::sendIsPost,         relay::sendFrame,          Access::pageOnly,  Work::blocking},
      {"/output",      {"GET"},        messages::outputIsWebSocket,  relay::outputSocketOnly,   Access::pageOnly, Work::quick, 0, frames},
      {"/interfaces",  {"GET"},        messages::interfacesIsGet,    discovery::listInterfaces, Access::pageOnly, Work::blocking},
      {"/discover",    {"POST"},       messages::discoverIsPost,     discover,                  Access::pageOnly,  Work::waiting},
      {"/snapshot",    {"GET", "PUT"}, messages::snapshotIsGetOrPut, snapshot,                  Access::anyOrigin, Work::blocking, snapshot::snapshotLimit},
      {"/recent",      {},             "",                           recentList,                Access::pageOnly,  Work::blocking, recent::ignoredBodyLimit},
      {"/pick-html",   {"POST"},       messages::pickIsPost,         pickHTML,                  Access::pageOnly,  Work::waiting, recent::ignoredBodyLimit},
      {"/open-recent", {},             "",                           openRecent,                Access::pageOnly,  Work::blocking},
      {"/rdm",         {"GET"},        messages::rdmIsGet,           rdmView,                   Access::pageOnly,  Work::quick},
      {"/rdm/search",  {"POST"},       messages::rdmSearchIsPost,    rdmFind,                   Access::pageOnly,  Work::blocking},
      {"/rdm/device",  {"POST"},       messages::rdmDeviceIsPost,    rdmTalk,                   Access::pageOnly,  Work::waiting},
  };
  // clang-format on
}

}  // namespace desk::app
