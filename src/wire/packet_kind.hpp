#pragma once
// Which packets the relay passes on, judged from their bytes alone.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace desk::wire {

inline constexpr std::size_t artDmxLength = 530;
inline constexpr std::size_t e131DataLength = 638;

// ArtDmx (530 bytes) and E1.31 data (638 bytes) are judged by their length and
// passed on as they are; a universe-discovery packet is checked field by field.
// A packet whose E1.31 root layer says extended (discovery or sync) is never
// DMX, whatever its length.
enum class PacketKind { artDmx, e131Data, universeDiscovery };
std::optional<PacketKind> packetKind(std::span<const std::uint8_t> packet);

}  // namespace desk::wire
