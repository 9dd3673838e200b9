#include "app/routes.hpp"

#include "app/handlers.hpp"
#include "app/rdm_handlers.hpp"
#include "texts/texts.hpp"

namespace desk::app {

using http::Access;
using http::Work;

std::vector<http::Route> routeTable(Services& services) {
  auto& beats = services.beats;
  auto& snapshots = services.snapshots;
  auto& discoveries = services.discoveries;
  auto& recents = services.recents;
  const auto alive = [&beats](const http::Request& r) { return noteAlive(beats, r); };
  const auto discoverNodes = [&discoveries](const http::Request& r) { return discover(discoveries, r); };
  // Socket messages keep the service alive as heartbeats do: a page whose
  // timers a hidden tab slows down still sends them from its worker.
  auto& outputs = services.outputs;
  const auto levelMessages = [&beats, &outputs](const http::SocketLink& from, std::string_view message) {
    beats.noteHeartbeat();
    return outputMessage(outputs, from, message);
  };
  const auto socketEnded = [&outputs](std::uint64_t id) { outputSocketEnded(outputs, id); };
  const auto snapshotFile = [&snapshots](const http::Request& r) { return snapshot(snapshots, r); };
  const auto recentFiles = [&recents](const http::Request& r) { return recentList(recents, r); };
  const auto pickFile = [&recents](const http::Request& r) { return pickHTML(recents, r); };
  const auto openFile = [&recents](const http::Request& r) { return openRecent(recents, r); };
  auto& monitor = services.monitor;
  const auto watchMessages = [&monitor](const http::SocketLink& from, std::string_view message) {
    return monitorMessage(monitor, from, message);
  };
  const auto watchEnded = [&monitor](std::uint64_t id) { monitorSocketEnded(monitor, id); };
  auto& rdm = services.rdm;
  const auto rdmView = [&rdm](const http::Request& r) { return rdmState(rdm, r); };
  const auto rdmFind = [&rdm](const http::Request& r) { return rdmSearch(rdm, r); };
  const auto rdmTalk = [&rdm](const http::Request& r) { return rdmDevice(rdm, r); };
  // clang-format off
  return {
      {"/health",      {},             "",                        alive,            Access::anyOrigin, Work::quick},
      {"/heartbeat",   {},             "",                        alive,            Access::anyOrigin, Work::quick},
      {"/quit",        {"POST"},       texts::quitIsPost,         quit,             Access::pageOnly,  Work::quick},
      {"/send",        {"POST"},       texts::sendIsPost,         send,             Access::pageOnly,  Work::quick},
      {"/send-frame",  {"POST"},       texts::sendIsPost,         sendFrame,        Access::pageOnly,  Work::quick},
      {"/output",      {"GET"},        texts::outputIsWebSocket,  outputSocketOnly, Access::pageOnly,  Work::quick, 0, levelMessages, socketEnded},
      {"/monitor",     {"GET"},        texts::monitorIsWebSocket, monitorSocketOnly, Access::pageOnly, Work::quick, 0, watchMessages, watchEnded},
      {"/interfaces",  {"GET"},        texts::interfacesIsGet,    listInterfaces,   Access::pageOnly,  Work::blocking},
      {"/discover",    {"POST"},       texts::discoverIsPost,     discoverNodes,    Access::pageOnly,  Work::waiting},
      {"/snapshot",    {"GET", "PUT"}, texts::snapshotIsGetOrPut, snapshotFile,     Access::anyOrigin, Work::blocking, snapshot::snapshotLimit},
      {"/recent",      {},             "",                        recentFiles,      Access::pageOnly,  Work::blocking, recent::ignoredBodyLimit},
      {"/pick-html",   {"POST"},       texts::pickIsPost,         pickFile,         Access::pageOnly,  Work::waiting, recent::ignoredBodyLimit},
      {"/open-recent", {},             "",                        openFile,         Access::pageOnly,  Work::blocking},
      {"/rdm",         {"GET"},        texts::rdmIsGet,           rdmView,          Access::pageOnly,  Work::quick},
      {"/rdm/search",  {"POST"},       texts::rdmSearchIsPost,    rdmFind,          Access::pageOnly,  Work::blocking},
      {"/rdm/device",  {"POST"},       texts::rdmDeviceIsPost,    rdmTalk,          Access::pageOnly,  Work::waiting},
  };
  // clang-format on
}

}  // namespace desk::app
