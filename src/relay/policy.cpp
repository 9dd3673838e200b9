#include "relay/policy.hpp"

#include "discovery/sacn_discovery.hpp"

namespace desk::relay {
namespace {

constexpr std::size_t artDmxLength = 530;
constexpr std::size_t e131DataLength = 638;

}  // namespace

std::optional<PacketKind> packetKind(std::span<const std::uint8_t> packet) {
  if (packet.size() == artDmxLength || packet.size() == e131DataLength) return PacketKind::dmx;
  if (discovery::isSendableUniverseDiscovery(packet)) return PacketKind::universeDiscovery;
  return std::nullopt;
}

std::optional<std::string_view> allowedDestination(const std::optional<net::Ipv4>& ip, bool multicast) {
  if (!ip) return "Cílová IP není IPv4.";
  if (*ip == net::Ipv4{255, 255, 255, 255}) return "Broadcast se neposílá.";
  const bool sacnGroup = (*ip)[0] == 239 && (*ip)[1] == 255;
  if (multicast && !sacnGroup) return "sACN multicast je adresa 239.255.";
  if (!multicast && sacnGroup) return "Multicast patří jen sACN.";
  return std::nullopt;
}

std::optional<std::string_view> allowedAnnouncement(const std::optional<net::Ipv4>& ip, bool multicast,
                                                    std::int64_t port) {
  if (multicast && ip == discovery::universeDiscoveryGroup && port == discovery::sacnPort) return std::nullopt;
  return "sACN Universe Discovery jde jen na 239.255.250.214, port 5568.";
}

}  // namespace desk::relay
