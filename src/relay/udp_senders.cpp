#include "relay/udp_senders.hpp"

#include "net/cards.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace desk::relay {
namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;
using Clock = std::chrono::steady_clock;

constexpr int multicastTtl = 20;
// A kept socket is opened afresh after this, so that its binding and the card
// search behind a source are redone now and then.
constexpr auto socketLife = std::chrono::seconds(2);
// Enough for every sender running at once; more are closed after their send.
constexpr std::size_t keptPerSetup = 8;

// Sockets need an I/O context to belong to; nothing ever runs it, since every
// operation here is synchronous.
asio::io_context& context() {
  static asio::io_context io;
  return io;
}

asio::ip::address_v4 addressOf(const net::Ipv4& ip) {
  return asio::ip::address_v4(ip);
}

// What a socket is set up for: multicast or unicast, and the local address it
// is bound to (none: the system's choice). Sockets of one setup are alike in
// every option, so any of them may carry any datagram of that setup.
struct SocketSetup {
  bool multicast = false;
  std::optional<net::Ipv4> local;

  auto operator<=>(const SocketSetup&) const = default;
};

struct Kept {
  std::unique_ptr<udp::socket> socket;
  Clock::time_point opened;
};

// Opening, binding and setting up a socket per datagram costs several times
// the send itself; a frame of 99 universes repeats it 99 times. Sockets are
// lent out one sender at a time, so no two threads use one at once.
class Shelf {
 public:
  using Configure = std::function<boost::system::error_code(udp::socket&)>;

  boost::system::error_code take(const SocketSetup& setup, const Configure& configure, Kept& out) {
    {
      std::lock_guard lock(mutex_);
      auto& kept = shelves_[setup];
      while (!kept.empty()) {
        out = std::move(kept.back());
        kept.pop_back();
        if (Clock::now() - out.opened < socketLife) return {};
        closeQuietly(out);
      }
    }
    out.socket = std::make_unique<udp::socket>(context());
    out.opened = Clock::now();
    boost::system::error_code error;
    out.socket->open(udp::v4(), error);
    if (!error) error = configure(*out.socket);
    if (error) closeQuietly(out);
    return error;
  }

  // Back after a send that worked; after a failure it is closed instead.
  void give(const SocketSetup& setup, Kept kept) {
    std::lock_guard lock(mutex_);
    auto& shelf = shelves_[setup];
    if (shelf.size() < keptPerSetup) return shelf.push_back(std::move(kept));
    closeQuietly(kept);
  }

  static void closeQuietly(Kept& kept) {
    if (!kept.socket) return;
    boost::system::error_code ignored;
    kept.socket->close(ignored);
    kept.socket.reset();
  }

 private:
  std::mutex mutex_;
  std::map<SocketSetup, std::vector<Kept>> shelves_;
};

Shelf& shelf() {
  static Shelf kept;
  return kept;
}

// Sends on a socket of the setup and keeps it for the next datagram.
boost::system::error_code sendOn(const SocketSetup& setup, const Shelf::Configure& configure, const udp::endpoint& to,
                                 std::string_view packet) {
  Kept kept;
  if (auto error = shelf().take(setup, configure, kept)) return error;
  boost::system::error_code error;
  kept.socket->send_to(asio::buffer(packet.data(), packet.size()), to, 0, error);
  if (error) {
    Shelf::closeQuietly(kept);
  } else {
    shelf().give(setup, std::move(kept));
  }
  return error;
}

}  // namespace

boost::system::error_code sendUnicast(const std::optional<net::Ipv4>& source, const net::Ipv4& ip, std::uint16_t port,
                                      std::string_view packet) {
  // Loopback destinations go out unbound, whatever the source.
  const auto local = source && ip[0] != 127 ? source : std::nullopt;
  const auto configure = [&local](udp::socket& socket) {
    boost::system::error_code error;
    if (local) socket.bind(udp::endpoint(addressOf(*local), 0), error);
    return error;
  };
  return sendOn({false, local}, configure, udp::endpoint(addressOf(ip), port), packet);
}

boost::system::error_code sendMulticast(const std::optional<net::Ipv4>& source, const net::Ipv4& group,
                                        std::uint16_t port, std::string_view packet) {
  const auto configure = [&source](udp::socket& socket) {
    boost::system::error_code error;
    const auto local = source ? addressOf(*source) : asio::ip::address_v4::any();
    socket.bind(udp::endpoint(local, 0), error);
    if (!error && source) {
      platform::NetworkCard card;
      error = net::interfaceByIP(*source, card);
      // The card was found by this very address, so naming the address picks it.
      if (!error) socket.set_option(asio::ip::multicast::outbound_interface(local), error);
    }
    if (!error) socket.set_option(asio::ip::multicast::enable_loopback(true), error);
    if (!error) socket.set_option(asio::ip::multicast::hops(multicastTtl), error);
    return error;
  };
  return sendOn({true, source}, configure, udp::endpoint(addressOf(group), port), packet);
}

}  // namespace desk::relay
