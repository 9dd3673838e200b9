#include "relay/policy.hpp"

#include "app/messages.hpp"
#include "discovery/sacn_discovery.hpp"
#include "net/endpoints.hpp"

namespace desk::relay {

std::optional<PacketKind> packetKind(std::span<const std::uint8_t> packet) {
  // A discovery list of 205 or 259 universes is as long as DMX, so the
  // packet's own fields decide before its length does.
  if (discovery::isSendableUniverseDiscovery(packet)) return PacketKind::universeDiscovery;
  if (discovery::isE131Extended(packet)) return std::nullopt;
  if (packet.size() == artDmxLength || packet.size() == e131DataLength) return PacketKind::dmx;
  return std::nullopt;
}

std::optional<std::string_view> allowedDestination(const std::optional<net::Ipv4>& ip, bool multicast) {
  if (!ip) return messages::destinationNotIpv4;
  if (*ip == net::Ipv4{255, 255, 255, 255}) return messages::broadcastRefused;
  const bool sacnGroup = net::isSacnGroup(*ip);
  if (multicast && !sacnGroup) return messages::multicastOutsideSacn;
  if (!multicast && sacnGroup) return messages::unicastToSacnGroup;
  return std::nullopt;
}

std::optional<std::string_view> allowedAnnouncement(const std::optional<net::Ipv4>& ip, bool multicast,
                                                    std::int64_t port) {
  if (multicast && ip == net::universeDiscoveryGroup && port == net::sacnPort) return std::nullopt;
  return messages::announcementElsewhere;
}

}  // namespace desk::relay
