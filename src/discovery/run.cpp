#include "discovery/run.hpp"

#include "artnet/own_reply.hpp"
#include "discovery/findings.hpp"
#include "net/cards.hpp"
#include "net/endpoints.hpp"
#include "platform/platform.hpp"
#include "texts/texts.hpp"
#include "wire/artnet_header.hpp"
#include "wire/artpoll.hpp"
#include "wire/universe_discovery.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>

#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace desk::discovery {
namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;
using Clock = std::chrono::steady_clock;

constexpr auto listenWindow = std::chrono::milliseconds(800);
// Holds any ArtPollReply and the largest universe-discovery packet (1144 bytes).
constexpr std::size_t bufferSize = 2048;

// Which card a run tied to a source listens on: datagrams that came in on
// it, and those sent to the source address itself (as a socket bound to it
// would hear them).
struct CardFilter {
  unsigned card;
  net::Ipv4 address;
  bool keeps(const platform::ReceivedDatagram& datagram) const {
    return datagram.card == card || datagram.destination == address;
  }
};

boost::system::error_code listenSacnDiscovery(udp::socket& listener, const std::optional<net::Ipv4>& source) {
  boost::system::error_code error;
  listener.open(udp::v4(), error);
  // Shared with the monitor's sockets and other sACN programs, and deaf to
  // the data groups they join.
  if (!error) listener.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) error = platform::hearOwnGroupsOnly(listener);
  if (!error) listener.bind(udp::endpoint(asio::ip::address_v4::any(), net::sacnPort), error);
  if (!error && source) error = platform::reportArrivalCard(listener);
  const auto card = source ? asio::ip::address_v4(*source) : asio::ip::address_v4::any();
  if (!error)
    listener.set_option(asio::ip::multicast::join_group(asio::ip::address_v4(net::universeDiscoveryGroup), card),
                        error);
  if (error) {
    boost::system::error_code ignored;
    listener.close(ignored);
  }
  return error;
}

// Reads every universe-discovery datagram that comes in until the deadline.
void listenSacn(asio::io_context& io, udp::socket& sacn, const std::optional<CardFilter>& filter,
                Clock::time_point deadline,
                const std::function<void(const wire::DiscoveryPage&, const Sender&)>& take) {
  std::array<std::uint8_t, bufferSize> buffer;
  std::function<void()> watch = [&] {
    sacn.async_wait(udp::socket::wait_read, [&](const boost::system::error_code& error) {
      if (error) return;
      platform::ReceivedDatagram datagram;
      while (Clock::now() < deadline && !platform::receiveWaiting(sacn, buffer, datagram)) {
        if (filter && !filter->keeps(datagram)) continue;
        Sender sender;
        if (datagram.sender) sender = datagram.sender->address();
        if (const auto page =
                wire::readUniverseDiscovery(std::span<const std::uint8_t>(buffer.data(), datagram.length)))
          take(*page, sender);
      }
      watch();
    });
  };
  watch();
  io.run_until(deadline);
}

}  // namespace

net::Ipv4 pollBroadcast(const std::optional<net::Ipv4>& source, const std::vector<HostInterface>& cards) {
  constexpr net::Ipv4 limited = {255, 255, 255, 255};
  if (!source) return limited;
  const std::string text = net::dotted(*source);
  for (const auto& card : cards) {
    if (card.ip != text) continue;
    const auto mask = net::parseDottedDecimal(card.mask);
    if (!mask) return limited;
    net::Ipv4 target;
    for (std::size_t i = 0; i < 4; ++i) target[i] = static_cast<std::uint8_t>((*source)[i] | ~(*mask)[i]);
    return target;
  }
  return limited;
}

net::Ipv4 pollBroadcast(const std::optional<net::Ipv4>& source) {
  if (!source) return pollBroadcast(source, {});
  return pollBroadcast(source, hostInterfaces());
}

std::string runNote(std::vector<std::string> notes, const std::vector<DiscoveredNode>& nodes) {
  int artNet = 0;
  int sacn = 0;
  for (const auto& node : nodes) {
    if (node.protocol == "Art-Net") ++artNet;
    if (node.protocol == "sACN") ++sacn;
  }
  notes.push_back(texts::discoveryCounts(artNet, sacn));
  if (artNet == 0) notes.emplace_back(texts::noArtPollReply);
  if (sacn == 0) notes.emplace_back(texts::noUniverseDiscovery);
  std::string note;
  for (const auto& text : notes) {
    if (!note.empty()) note += ' ';
    note += text;
  }
  return note;
}

RunResult discoverNodes(artnet::Port& port, const std::optional<net::Ipv4>& source) {
  // The sACN socket takes the wildcard address even for a source: a socket
  // bound to a unicast address hears no multicast here. The source's card is
  // kept by filtering on the arrival card instead, on both ports.
  std::optional<CardFilter> filter;
  if (source) {
    platform::NetworkCard card;
    // Only a card list that was read can show the address to be foreign.
    if (const auto error = net::interfaceByIP(*source, card))
      return {{}, std::string(net::isSourceNotLocal(error) ? texts::sourceNotLocal : texts::cardsUnreadable)};
    filter = CardFilter{card.index, *source};
  }
  if (port.open()) return {{}, std::string(texts::artNetPortTaken)};

  // Replies come on the port's own thread, universe discovery on this one.
  std::mutex foundMu;
  Findings found;
  auto replies = port.listen(wire::opPollReply, [&](const artnet::Arrival& arrival) {
    const platform::ReceivedDatagram datagram{0, std::nullopt, arrival.card, arrival.destination};
    if (filter && !filter->keeps(datagram)) return;
    Sender sender;
    if (arrival.sender) sender = asio::ip::address_v4(*arrival.sender);
    // The desk answers polls too, its own among them: it is no node of its own.
    if (const auto reply = wire::readArtPollReply(arrival.packet); reply && !artnet::isOwnReply(*reply)) {
      const std::lock_guard lock(foundMu);
      found.addReply(*reply, sender);
    }
  });

  asio::io_context io;
  udp::socket sacn(io);
  std::vector<std::string> notes;
  if (const auto failure = listenSacnDiscovery(sacn, source))
    notes.push_back(std::string(texts::sacnNotListening) + failure.message());

  const auto deadline = Clock::now() + listenWindow;
  // The poll's note comes first, as the poll goes first in the user's eyes.
  if (port.send(wire::artPollPacket(), pollBroadcast(source), source))
    notes.insert(notes.begin(), std::string(texts::artPollNotSent));
  if (sacn.is_open()) {
    listenSacn(io, sacn, filter, deadline, [&](const wire::DiscoveryPage& page, const Sender& sender) {
      const std::lock_guard lock(foundMu);
      found.addPage(page, sender);
    });
  } else {
    std::this_thread::sleep_until(deadline);
  }
  replies = {};

  boost::system::error_code ignored;
  sacn.close(ignored);
  const std::lock_guard lock(foundMu);
  auto nodes = found.nodes();
  std::string note = runNote(std::move(notes), nodes);
  return {std::move(nodes), std::move(note)};
}

}  // namespace desk::discovery
