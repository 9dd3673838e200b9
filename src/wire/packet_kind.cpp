#include "wire/packet_kind.hpp"

#include "wire/artnet_header.hpp"
#include "wire/bytes.hpp"
#include "wire/universe_discovery.hpp"

#include <algorithm>

namespace desk::wire {
namespace {

bool isArtDmx(std::span<const std::uint8_t> packet) {
  return packet.size() == artDmxLength && artNetOpCode(packet) == opDmx &&
         bigEndian16(packet, protocolVersionAt) >= artNetProtocolVersion;
}

bool isE131Data(std::span<const std::uint8_t> packet) {
  if (packet.size() != e131DataLength) return false;
  if (bigEndian16(packet, e131At::preamble) != acnPreambleSize || bigEndian16(packet, e131At::postamble) != 0 ||
      !std::equal(acnPacketId.begin(), acnPacketId.end(), packet.begin() + e131At::acnId))
    return false;
  const auto universe = bigEndian16(packet, e131At::universe);
  return bigEndian32(packet, e131At::rootVector) == e131Vector::rootData &&
         bigEndian32(packet, e131At::framingVector) == e131Vector::framingData &&
         packet[e131At::dmpVector] == e131Vector::dmpSetProperty && universe >= 1 && universe <= e131HighestUniverse;
}

}  // namespace

std::optional<PacketKind> packetKind(std::span<const std::uint8_t> packet) {
  // A discovery list of 205 or 259 universes is as long as DMX, so the
  // packet's own fields decide before its length does.
  if (isSendableUniverseDiscovery(packet)) return PacketKind::universeDiscovery;
  if (isArtDmx(packet)) return PacketKind::artDmx;
  if (isE131Data(packet)) return PacketKind::e131Data;
  return std::nullopt;
}

std::uint16_t e131Universe(std::span<const std::uint8_t> packet) {
  return bigEndian16(packet, e131At::universe);
}

}  // namespace desk::wire
