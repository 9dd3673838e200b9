#include "relay/send.hpp"

#include "app/messages.hpp"
#include "http/reply.hpp"
#include "json/read_json.hpp"
#include "net/base64.hpp"
#include "relay/frame_message.hpp"
#include "relay/policy.hpp"
#include "relay/udp_senders.hpp"

namespace desk::relay {
namespace {

SendOutcome failure(unsigned status, std::string_view message) {
  return {status, json::Map{{"error", message}}, message};
}

SendOutcome nothingSent(bool withSource) {
  return failure(502, withSource ? messages::sentNothingFromSource : messages::sentNothing);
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

SendOutcome relayPacket(const SendRequest& request) {
  const auto packet = net::decodeBase64(request.packet);
  const auto kind =
      packet ? packetKind({reinterpret_cast<const std::uint8_t*>(packet->data()), packet->size()}) : std::nullopt;
  if (!kind) return failure(400, messages::packetRefused);

  Destinations to;
  if (!request.source.empty()) {
    to.source = net::ipv4Form(request.source);
    if (!to.source) return failure(400, messages::sendSourceNotIpv4);
  }
  to.port = request.port;
  to.multicast = request.multicast;
  if (request.multicast) {
    to.ips.push_back(net::ipv4Form(request.ip));
  } else if (request.ips.empty()) {
    if (!request.ip.empty()) to.ips.push_back(net::ipv4Form(request.ip));
  } else {
    to.ips.reserve(request.ips.size());
    for (const auto& text : request.ips) to.ips.push_back(net::ipv4Form(text));
  }
  return relayBytes(*packet, *kind, to);
}

SendOutcome relayBytes(std::string_view packet, PacketKind kind, const Destinations& to) {
  if (to.port < 1 || to.port > 65535) return failure(400, messages::portOutOfRange);
  const std::optional<net::Ipv4> group = to.multicast && !to.ips.empty() ? to.ips.front() : std::nullopt;
  if (kind == PacketKind::universeDiscovery) {
    if (const auto refusal = allowedAnnouncement(group, to.multicast, to.port)) return failure(400, *refusal);
  }
  const auto port = static_cast<std::uint16_t>(to.port);
  const auto length = static_cast<std::int64_t>(packet.size());

  if (to.multicast) {
    if (const auto refusal = allowedDestination(group, true)) return failure(400, *refusal);
    if (writeMulticast(to.source, *group, port, packet)) return nothingSent(to.source.has_value());
    return {200,
            json::Map{{"destination", net::dotted(*group)}, {"length", length}, {"port", to.port}, {"sent", true}}};
  }

  json::Array sent;
  for (const auto& ip : to.ips) {
    if (allowedDestination(ip, false)) continue;
    if (writeUnicast(to.source, *ip, port, packet)) continue;
    sent.emplace_back(net::dotted(*ip));
  }
  if (sent.empty()) return nothingSent(to.source.has_value());
  return {200, json::Map{{"destinations", std::move(sent)}, {"length", length}, {"port", to.port}, {"sent", true}}};
}

http::Reply sendUDP(const http::Request& request) {
  if (request.method != "POST") return http::errorReply(405, messages::sendIsPost);
  const auto value = json::firstValue(request.body, request.bodyCut);
  const auto decoded = value ? decodeSendRequest(*value) : std::nullopt;
  if (!decoded) return http::errorReply(400, messages::sendUnreadable);
  auto outcome = relayPacket(*decoded);
  return http::jsonReply(outcome.status, outcome.reply);
}

http::Reply sendFrame(const http::Request& request) {
  if (request.method != "POST") return http::errorReply(405, messages::sendIsPost);
  const auto value = json::firstValue(request.body, request.bodyCut);
  const auto* items = value ? value->if_array() : nullptr;
  if (items == nullptr) return http::errorReply(400, messages::sendUnreadable);
  if (items->size() > framePacketsMax) return http::errorReply(400, messages::frameTooLarge);
  json::Array results;
  results.reserve(items->size());
  for (const auto& item : *items) {
    const auto decoded = decodeSendRequest(item);
    SendOutcome outcome = decoded ? relayPacket(*decoded) : failure(400, messages::sendUnreadable);
    results.emplace_back(json::Map{{"reply", std::move(outcome.reply)}, {"status", outcome.status}});
  }
  return http::jsonReply(200, std::move(results));
}

}  // namespace desk::relay
