#include "relay/frame_socket.hpp"

#include "app/messages.hpp"
#include "http/reply.hpp"
#include "relay/frame_message.hpp"
#include "relay/policy.hpp"
#include "relay/send.hpp"

#include <string>
#include <variant>

namespace desk::relay {
namespace {

// The protocol byte names what the packet must be: Art-Net carries ArtDmx,
// sACN carries E1.31 data or universe discovery.
std::optional<PacketKind> kindFor(Protocol protocol, std::span<const std::uint8_t> bytes) {
  const auto kind = packetKind(bytes);
  if (!kind) return std::nullopt;
  if (protocol == Protocol::artNet) {
    if (kind == PacketKind::dmx && bytes.size() == artDmxLength) return kind;
    return std::nullopt;
  }
  if (kind == PacketKind::dmx && bytes.size() != e131DataLength) return std::nullopt;
  return kind;
}

}  // namespace

http::SocketReply relayFrame(std::string_view message) {
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
  auto read = readFrameMessage(bytes);
  if (const auto* broken = std::get_if<FrameMessageError>(&read)) return {"", std::string(broken->reason)};
  const auto& frame = std::get<FrameMessage>(read);

  json::Array errors;
  std::int64_t sent = 0;
  for (std::size_t index = 0; index < frame.packets.size(); ++index) {
    const auto& packet = frame.packets[index];
    const auto kind = kindFor(packet.protocol, packet.bytes);
    SendOutcome outcome{400, nullptr, messages::packetRefused};
    if (kind) {
      Destinations to{packet.source, packet.port, packet.multicast, {}};
      to.ips.assign(packet.destinations.begin(), packet.destinations.end());
      outcome = relayBytes({reinterpret_cast<const char*>(packet.bytes.data()), packet.bytes.size()}, *kind, to);
    }
    if (outcome.status == 200) {
      ++sent;
    } else {
      errors.emplace_back(json::Map{{"error", outcome.error}, {"packet", index}});
    }
  }
  return {json::encode(json::Map{{"errors", std::move(errors)}, {"frame", frame.frame}, {"sent", sent}}), ""};
}

http::Reply outputSocketOnly(const http::Request&) {
  return http::errorReply(426, messages::outputIsWebSocket);
}

}  // namespace desk::relay
