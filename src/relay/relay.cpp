#include "relay/relay.hpp"

#include "json/read_json.hpp"
#include "net/base64.hpp"
#include "relay/policy.hpp"
#include "relay/udp_senders.hpp"
#include "texts/texts.hpp"

namespace desk::relay {
namespace {

RelayOutcome refused(std::string_view text) {
  RelayOutcome outcome;
  outcome.error = text;
  return outcome;
}

// The protocol byte names what the packet must be: Art-Net carries ArtDmx,
// sACN carries E1.31 data or universe discovery.
bool carries(wire::Protocol protocol, wire::PacketKind kind) {
  if (protocol == wire::Protocol::artNet) return kind == wire::PacketKind::artDmx;
  return kind != wire::PacketKind::artDmx;
}

RelayOutcome planAndSend(std::string_view packet, wire::PacketKind kind, const Destinations& asked) {
  auto plan = planDatagrams(kind, asked);
  if (const auto* refusal = std::get_if<std::string_view>(&plan)) return refused(*refusal);
  return sendDatagrams(std::get<Datagrams>(plan), packet);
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

std::variant<Datagrams, std::string_view> planDatagrams(wire::PacketKind kind, const Destinations& asked) {
  if (asked.port < 1 || asked.port > 65535) return texts::portOutOfRange;
  const std::optional<net::Ipv4> group = asked.multicast && !asked.ips.empty() ? asked.ips.front() : std::nullopt;
  if (kind == wire::PacketKind::universeDiscovery) {
    if (const auto refusal = allowedAnnouncement(group, asked.multicast, asked.port)) return *refusal;
  }
  Datagrams plan{asked.source, static_cast<std::uint16_t>(asked.port), asked.multicast, {}};
  if (asked.multicast) {
    if (const auto refusal = allowedDestination(group, true)) return *refusal;
    plan.to.push_back(*group);
    return plan;
  }
  for (const auto& ip : asked.ips) {
    if (!allowedDestination(ip, false)) plan.to.push_back(*ip);
  }
  return plan;
}

RelayOutcome sendDatagrams(const Datagrams& datagrams, std::string_view packet) {
  RelayOutcome outcome{RelayResult::sent, {}, datagrams.multicast, datagrams.port, packet.size(), {}};
  for (const auto& ip : datagrams.to) {
    const auto error = datagrams.multicast ? sendMulticast(datagrams.source, ip, datagrams.port, packet)
                                           : sendUnicast(datagrams.source, ip, datagrams.port, packet);
    if (!error) outcome.sentTo.push_back(ip);
  }
  if (outcome.sentTo.empty()) {
    outcome.result = RelayResult::nothingSent;
    outcome.error = datagrams.source ? texts::sentNothingFromSource : texts::sentNothing;
  }
  return outcome;
}

RelayOutcome relayRequest(const SendRequest& request) {
  const auto packet = net::decodeBase64(request.packet);
  const auto kind =
      packet ? wire::packetKind({reinterpret_cast<const std::uint8_t*>(packet->data()), packet->size()}) : std::nullopt;
  if (!kind) return refused(texts::packetRefused);

  Destinations asked;
  if (!request.source.empty()) {
    asked.source = net::ipv4Form(request.source);
    if (!asked.source) return refused(texts::sendSourceNotIpv4);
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
  return planAndSend(*packet, *kind, asked);
}

RelayOutcome relayFramePacket(const wire::FramePacket& packet) {
  const auto kind = wire::packetKind(packet.bytes);
  if (!kind || !carries(packet.protocol, *kind)) return refused(texts::packetRefused);
  Destinations asked{packet.source, packet.port, packet.multicast, {}};
  asked.ips.assign(packet.destinations.begin(), packet.destinations.end());
  return planAndSend({reinterpret_cast<const char*>(packet.bytes.data()), packet.bytes.size()}, *kind, asked);
}

}  // namespace desk::relay
