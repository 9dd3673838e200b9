// The desk service: a windowless local process that serves the desk page and
// relays its DMX packets.

#include "app/embedded.hpp"
#include "app/routes.hpp"
#include "app/start.hpp"
#include "artnet/port.hpp"
#include "discovery/run.hpp"
#include "http/front.hpp"
#include "http/server.hpp"
#include "liveness/liveness.hpp"
#include "log/log.hpp"
#include "net/endpoints.hpp"
#include "output/output.hpp"
#include "output/precise_waiter.hpp"
#include "platform/platform.hpp"

#include <boost/asio/io_context.hpp>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using namespace desk;

bool requested(const std::vector<std::string>& arguments, std::string_view option) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == option) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  static liveness::Heartbeats beats(liveness::Clock::now());
  static snapshot::SnapshotStore snapshots;
  static artnet::Port artNetPort;
  static discovery::DiscoverState discoveries(
      [](const std::optional<net::Ipv4>& source) { return discovery::discoverNodes(artNetPort, source); });
  static recent::RecentState recents;
  static rdm::Service rdm(artNetPort,
                          [](const std::optional<net::Ipv4>& source) { return discovery::pollBroadcast(source); });

  const auto arguments = platform::arguments(argc, argv);
  log::open(platform::stateDirectory());
  // For an uninstaller: undo the registration and leave, registering nothing
  // and serving nothing.
  if (requested(arguments, "--uninstall-registration")) {
    platform::uninstall();
    log::event("login start and link handler removed");
    return 0;
  }
  const bool background = requested(arguments, "--background");
  log::event(background ? "start in the background" : "start");
  http::ServerLimits limits;
  limits.maxConnections = http::connectionCapFor(platform::raiseDescriptorLimit());
  platform::install();

  const auto tree = http::StaticTree::open(app::embeddedFiles, app::embeddedFileCount, "assets");
  if (!tree) app::leave(1, "the embedded page cannot be opened");

  // Whoever holds the port is the running desk: show its page and leave.
  // One thread runs the I/O context: what it posts itself skips the shared queue.
  asio::io_context io{1};
  asio::ip::tcp::acceptor acceptor(io);
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4(net::deskHost), net::deskPort);
  if (const auto error = platform::bindExclusive(acceptor, endpoint)) {
    log::event("binding " + net::deskAuthority() + " failed: " + error.message() + "; another desk serves it");
    if (!background) platform::openBrowser(net::pageUrl());
    liveness::exitNow(0);
  }
  log::event("listening on " + net::deskAuthority() + ", at most " + std::to_string(limits.maxConnections) +
             " connections");

  // Listening from the start: replies to the first poll find a reader.
  if (const auto error = artNetPort.open())
    log::event("the Art-Net port cannot be opened: " + error.message() + "; tried again at each search");

  // The page's levels go out from here at the set rate; whatever ends the
  // process, receivers hear first that the sACN output stops.
  static output::PreciseWaiter frameTime;
  static output::Output output(frameTime, app::sendOutputFrame);
  static app::OutputDesk outputs(output);
  liveness::beforeExit([] { output.stop(); });

  // Hears other programs' DMX for the pages that watch; answers ArtPoll from the start.
  static app::MonitorDesk monitor(artNetPort);
  outputs.claimed = [](const wire::Cid& cid) { monitor.noteOwnCid(cid); };

  app::Services services{beats, snapshots, discoveries, recents, outputs, rdm, monitor};
  static const http::Front front(app::routeTable(services), *tree);

  std::thread([] { liveness::watchHeartbeat(beats); }).detach();
  if (!background) app::showPage();
  const auto error = http::serve(acceptor, front, limits);
  app::leave(0, "serving ended: " + error.message());
}
