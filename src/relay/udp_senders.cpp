#include "relay/udp_senders.hpp"

#include "net/cards.hpp"
#include "platform/platform.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>

#include <algorithm>
#include <chrono>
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

SocketSetup setupOf(const Datagram& datagram) {
  if (datagram.multicast) return {true, datagram.source};
  return {false, datagram.source && datagram.to[0] != 127 ? datagram.source : std::nullopt};
}

boost::system::error_code configure(const SocketSetup& setup, udp::socket& socket) {
  boost::system::error_code error;
  if (!setup.multicast) {
    if (setup.local) socket.bind(udp::endpoint(addressOf(*setup.local), 0), error);
    return error;
  }
  const auto local = setup.local ? addressOf(*setup.local) : asio::ip::address_v4::any();
  socket.bind(udp::endpoint(local, 0), error);
  if (!error && setup.local) {
    platform::NetworkCard card;
    error = net::interfaceByIP(*setup.local, card);
    // The card was found by this very address, so naming the address picks it.
    if (!error) socket.set_option(asio::ip::multicast::outbound_interface(local), error);
  }
  if (!error) socket.set_option(asio::ip::multicast::enable_loopback(true), error);
  if (!error) socket.set_option(asio::ip::multicast::hops(multicastTtl), error);
  return error;
}

struct Kept {
  std::unique_ptr<udp::socket> socket;
  Clock::time_point opened;
};

// Opening, binding and setting up a socket per datagram costs several times
// the send itself; a frame of 99 universes repeats it 99 times. Sockets are
// lent out one sender at a time, so no two threads use one at once.
class Shelf {
 public:
  boost::system::error_code take(const SocketSetup& setup, Kept& out) {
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
    if (!error) error = configure(setup, *out.socket);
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

// Sends datagrams of one setup on one socket, and keeps the socket for the
// next ones when all of them left.
void sendOn(const SocketSetup& setup, std::span<const platform::OutgoingDatagram> datagrams,
            std::span<boost::system::error_code> errors) {
  Kept kept;
  if (const auto error = shelf().take(setup, kept)) {
    std::fill(errors.begin(), errors.end(), error);
    return;
  }
  platform::sendDatagrams(*kept.socket, datagrams, errors);
  if (std::any_of(errors.begin(), errors.end(), [](const auto& error) { return error.failed(); })) {
    Shelf::closeQuietly(kept);
  } else {
    shelf().give(setup, std::move(kept));
  }
}

}  // namespace

void sendAll(std::span<const Datagram> datagrams, std::span<boost::system::error_code> errors) {
  // Scratch kept per thread: a frame or a loop turn sends many of these.
  thread_local std::vector<char> sent;
  thread_local std::vector<std::size_t> indices;
  thread_local std::vector<platform::OutgoingDatagram> group;
  thread_local std::vector<boost::system::error_code> groupErrors;
  sent.assign(datagrams.size(), 0);
  for (std::size_t first = 0; first < datagrams.size(); ++first) {
    if (sent[first]) continue;
    const auto setup = setupOf(datagrams[first]);
    indices.clear();
    group.clear();
    for (std::size_t i = first; i < datagrams.size(); ++i) {
      const auto& datagram = datagrams[i];
      if (sent[i] || setupOf(datagram) != setup) continue;
      sent[i] = 1;
      indices.push_back(i);
      group.push_back({udp::endpoint(addressOf(datagram.to), datagram.port),
                       {reinterpret_cast<const std::uint8_t*>(datagram.bytes.data()), datagram.bytes.size()}});
    }
    groupErrors.assign(group.size(), {});
    sendOn(setup, group, groupErrors);
    for (std::size_t k = 0; k < indices.size(); ++k) errors[indices[k]] = groupErrors[k];
  }
}

}  // namespace desk::relay
