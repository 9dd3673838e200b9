#include "wire/packet_kind.hpp"

#include "wire/universe_discovery.hpp"

#include <algorithm>
#include <array>

namespace desk::wire {
namespace {

// ArtDmx: "Art-Net" and a zero, the OpCode low byte first, the protocol
// version high byte first.
constexpr std::array<std::uint8_t, 8> artNetId{'A', 'r', 't', '-', 'N', 'e', 't', 0};
constexpr std::size_t opCodeAt = 8;
constexpr std::uint16_t opDmx = 0x5000;
constexpr std::size_t protocolVersionAt = 10;
constexpr std::uint16_t oldestProtocolVersion = 14;

// E1.31 data: preamble and postamble sizes, then the ACN packet identifier.
constexpr std::array<std::uint8_t, 16> acnStart{0x00, 0x10, 0x00, 0x00, 'A', 'S', 'C', '-',
                                                'E',  '1',  '.',  '1',  '7', 0,   0,   0};
constexpr std::size_t rootVectorAt = 18;
constexpr std::uint32_t rootVectorData = 0x00000004;
constexpr std::size_t framingVectorAt = 40;
constexpr std::uint32_t framingVectorData = 0x00000002;
constexpr std::size_t universeAt = 113;
constexpr std::size_t dmpVectorAt = 117;
constexpr std::uint8_t dmpSetProperty = 0x02;
constexpr std::uint16_t highestUniverse = 63999;

std::uint16_t bigEndian16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

std::uint32_t bigEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

bool isArtDmx(std::span<const std::uint8_t> packet) {
  if (packet.size() != artDmxLength) return false;
  if (!std::equal(artNetId.begin(), artNetId.end(), packet.begin())) return false;
  const auto opCode = static_cast<std::uint16_t>(packet[opCodeAt] | packet[opCodeAt + 1] << 8);
  return opCode == opDmx && bigEndian16(packet, protocolVersionAt) >= oldestProtocolVersion;
}

bool isE131Data(std::span<const std::uint8_t> packet) {
  if (packet.size() != e131DataLength) return false;
  if (!std::equal(acnStart.begin(), acnStart.end(), packet.begin())) return false;
  const auto universe = bigEndian16(packet, universeAt);
  return bigEndian32(packet, rootVectorAt) == rootVectorData &&
         bigEndian32(packet, framingVectorAt) == framingVectorData && packet[dmpVectorAt] == dmpSetProperty &&
         universe >= 1 && universe <= highestUniverse;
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
  return bigEndian16(packet, universeAt);
}

}  // namespace desk::wire
