#include "wire/packet_kind.hpp"

#include "wire/universe_discovery.hpp"

namespace desk::wire {

std::optional<PacketKind> packetKind(std::span<const std::uint8_t> packet) {
  // A discovery list of 205 or 259 universes is as long as DMX, so the
  // packet's own fields decide before its length does.
  if (isSendableUniverseDiscovery(packet)) return PacketKind::universeDiscovery;
  if (isE131Extended(packet)) return std::nullopt;
  if (packet.size() == artDmxLength) return PacketKind::artDmx;
  if (packet.size() == e131DataLength) return PacketKind::e131Data;
  return std::nullopt;
}

}  // namespace desk::wire
