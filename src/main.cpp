// The desk service: a windowless local process that serves the desk page and
// relays its DMX packets.

#include "app/embedded.hpp"
#include "app/routes.hpp"
#include "http/front.hpp"
#include "http/server.hpp"
#include "liveness/liveness.hpp"
#include "platform/platform.hpp"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using namespace desk;

constexpr unsigned short listenPort = 47621;
constexpr const char* pageUrl = "http://127.0.0.1:47621/";
constexpr auto browserDelay = std::chrono::milliseconds(200);

bool backgroundRequested(const std::vector<std::string>& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--background") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  static liveness::Heartbeats beats(liveness::Clock::now());
  static snapshot::SnapshotStore snapshots;
  static discovery::DiscoverState discoveries;

  const bool background = backgroundRequested(platform::arguments(argc, argv));
  platform::install();

  const auto tree = http::StaticTree::open(app::embeddedFiles, app::embeddedFileCount, "assets");
  if (!tree) liveness::exitNow(1);

  // Whoever holds the port is the running desk: show its page and leave.
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io);
  const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), listenPort);
  if (platform::bindExclusive(acceptor, endpoint)) {
    if (!background) platform::openBrowser(pageUrl);
    liveness::exitNow(0);
  }

  app::Services services{beats, snapshots, discoveries};
  static const http::Front front(app::routeTable(services), *tree);

  std::thread([] { liveness::watchHeartbeat(beats); }).detach();
  if (!background) {
    std::thread([] {
      std::this_thread::sleep_for(browserDelay);
      platform::openBrowser(pageUrl);
    }).detach();
  }
  http::serve(acceptor, front);
  liveness::exitNow(0);
}
