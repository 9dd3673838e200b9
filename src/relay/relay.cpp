#include "relay/relay.hpp"

#include "json/read_json.hpp"
#include "net/base64.hpp"
#include "platform/platform.hpp"
#include "relay/policy.hpp"
#include "relay/udp_senders.hpp"
#include "texts/texts.hpp"
#include "wire/packet_kind.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace desk::relay {
namespace {

RelayOutcome refused(std::string_view text) {
  RelayOutcome outcome;
  outcome.error = text;
  return outcome;
}

// Cards come and go, so their addresses are read again after a while; not
// for every packet, which would cost more than its send.
constexpr auto addressesKept = std::chrono::seconds(2);

// A card's address; a loopback card's whole network is this computer's.
struct OwnAddress {
  net::Ipv4 ip;
  net::Ipv4 mask;
};
constexpr net::Ipv4 allOnes{255, 255, 255, 255};

bool isOwnAddress(const net::Ipv4& ip) {
  static std::mutex mutex;
  static std::vector<OwnAddress> own;
  static std::chrono::steady_clock::time_point read;
  std::lock_guard lock(mutex);
  const auto now = std::chrono::steady_clock::now();
  if (own.empty() || now - read > addressesKept) {
    std::vector<platform::NetworkCard> cards;
    if (!platform::listCards(cards)) {
      own.clear();
      for (const auto& card : cards) {
        for (const auto& address : card.addresses) own.push_back({address.ip, card.loopback ? address.mask : allOnes});
      }
      read = now;
    }
  }
  return std::any_of(own.begin(), own.end(), [&ip](const OwnAddress& address) {
    for (std::size_t i = 0; i < ip.size(); ++i) {
      if ((ip[i] & address.mask[i]) != (address.ip[i] & address.mask[i])) return false;
    }
    return true;
  });
}

// What became of a packet whose datagrams went out with `errors`, one each.
RelayOutcome outcomeOf(const Delivery& delivery, std::size_t length,
                       std::span<const boost::system::error_code> errors) {
  RelayOutcome outcome{RelayResult::sent, {}, delivery.multicast, delivery.port, length, {}};
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (!errors[i]) outcome.sentTo.push_back(delivery.to[i]);
  }
  if (outcome.sentTo.empty()) {
    outcome.result = RelayResult::nothingSent;
    outcome.error = delivery.source ? texts::sentNothingFromSource : texts::sentNothing;
  }
  return outcome;
}

// The packets this thread planned whose datagrams have not left yet.
std::vector<std::shared_ptr<QueuedPacket>>& queued() {
  thread_local std::vector<std::shared_ptr<QueuedPacket>> packets;
  return packets;
}

// Sends the datagrams of every queued packet at once and settles each packet.
void sendQueued() {
  thread_local std::vector<std::shared_ptr<QueuedPacket>> packets;
  thread_local std::vector<PlannedPacket> planned;
  packets.swap(queued());
  planned.clear();
  for (const auto& packet : packets) planned.push_back({&packet->delivery, packet->bytes});
  sendPackets(planned, [](std::size_t index, RelayOutcome outcome) {
    packets[index]->outcome = std::move(outcome);
    packets[index]->waiting = false;
  });
  packets.clear();
}

// Queues a packet that passes the policy; one that does not is settled now.
std::shared_ptr<QueuedPacket> queuePacket(std::string bytes, const Destinations& asked) {
  auto packet = std::make_shared<QueuedPacket>();
  packet->bytes = std::move(bytes);
  auto plan = planDelivery({reinterpret_cast<const std::uint8_t*>(packet->bytes.data()), packet->bytes.size()}, asked);
  if (const auto* refusal = std::get_if<std::string_view>(&plan)) {
    packet->outcome = refused(*refusal);
    return packet;
  }
  packet->delivery = std::move(std::get<Delivery>(plan));
  packet->waiting = true;
  queued().push_back(packet);
  return packet;
}

std::shared_ptr<QueuedPacket> settledPacket(RelayOutcome outcome) {
  auto packet = std::make_shared<QueuedPacket>();
  packet->outcome = std::move(outcome);
  return packet;
}

}  // namespace

std::optional<SendRequest> decodeSendRequest(const boost::json::value& value) {
  const auto members = json::recordMembers(value);
  if (!members) return std::nullopt;
  SendRequest request;
  if (json::readText(*members, "ip", request.ip) && json::readTexts(*members, "ips", request.ips) &&
      json::readText(*members, "source", request.source) && json::readInteger(*members, "port", request.port) &&
      json::readFlag(*members, "multicast", request.multicast) && json::readText(*members, "packet", request.packet)) {
    return request;
  }
  return std::nullopt;
}

std::variant<Delivery, std::string_view> planDelivery(std::span<const std::uint8_t> packet, const Destinations& asked) {
  const auto kind = wire::packetKind(packet);
  if (!kind) return texts::packetRefused;
  if (asked.sourceUnreadable) return texts::sendSourceNotIpv4;
  // A broadcast or multicast address is no card's, and is refused without
  // asking the system for its cards.
  if (asked.source && (!isUnicastAddress(*asked.source) || !isOwnAddress(*asked.source)))
    return texts::sendSourceNotLocal;
  if (asked.port < 1 || asked.port > 65535) return texts::portOutOfRange;
  const std::optional<net::Ipv4> group = asked.multicast && !asked.ips.empty() ? asked.ips.front() : std::nullopt;
  if (*kind == wire::PacketKind::universeDiscovery) {
    if (const auto refusal = allowedAnnouncement(group, asked.multicast, asked.port)) return *refusal;
  }
  Delivery delivery{asked.source, static_cast<std::uint16_t>(asked.port), asked.multicast, {}};
  if (asked.multicast) {
    if (const auto refusal = allowedDestination(group, true)) return *refusal;
    if (*kind == wire::PacketKind::e131Data) {
      if (const auto refusal = allowedDataGroup(*group, wire::e131Universe(packet))) return *refusal;
    }
    delivery.to.push_back(*group);
    return delivery;
  }
  // A text that is no IPv4 address is left out; an address the policy
  // refuses refuses the packet, before anything is sent.
  for (const auto& ip : asked.ips) {
    if (!ip) continue;
    if (const auto refusal = allowedDestination(ip, false)) return *refusal;
    delivery.to.push_back(*ip);
  }
  return delivery;
}

void sendPackets(std::span<const PlannedPacket> packets,
                 const std::function<void(std::size_t index, RelayOutcome outcome)>& settled) {
  thread_local std::vector<Datagram> datagrams;
  thread_local std::vector<boost::system::error_code> errors;
  datagrams.clear();
  for (const auto& [delivery, bytes] : packets) {
    for (const auto& ip : delivery->to)
      datagrams.push_back({delivery->multicast, delivery->source, ip, delivery->port, bytes});
  }
  errors.assign(datagrams.size(), {});
  sendAll(datagrams, errors);
  std::size_t first = 0;
  for (std::size_t index = 0; index < packets.size(); ++index) {
    const auto& [delivery, bytes] = packets[index];
    settled(index, outcomeOf(*delivery, bytes.size(), std::span(errors).subspan(first, delivery->to.size())));
    first += delivery->to.size();
  }
}

const RelayOutcome& settle(QueuedPacket& packet) {
  if (packet.waiting) sendQueued();
  return packet.outcome;
}

std::shared_ptr<QueuedPacket> queueRequest(const SendRequest& request) {
  auto packet = net::decodeBase64(request.packet);
  if (!packet) return settledPacket(refused(texts::packetRefused));

  Destinations asked;
  if (!request.source.empty()) {
    asked.source = net::ipv4Form(request.source);
    asked.sourceUnreadable = !asked.source;
  }
  asked.port = request.port;
  asked.multicast = request.multicast;
  if (request.multicast) {
    asked.ips.push_back(net::ipv4Form(request.ip));
  } else if (request.ips.empty()) {
    if (!request.ip.empty()) asked.ips.push_back(net::ipv4Form(request.ip));
  } else {
    asked.ips.reserve(request.ips.size());
    for (const auto& text : request.ips) asked.ips.push_back(net::ipv4Form(text));
  }
  return queuePacket(std::move(*packet), asked);
}

}  // namespace desk::relay
