#pragma once
// Which packets the relay passes on, judged from their bytes alone.

#include "wire/artdmx.hpp"
#include "wire/e131.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace desk::wire {

// ArtDmx (530 bytes) and E1.31 data (638 bytes) are checked in the fields that
// make them what they are: Art-Net's ID, OpDmx and a protocol version of 14
// or more; E1.31's packet identifier, its root, framing and DMP vectors and a
// universe from 1 to 63999. A universe-discovery packet is checked field by
// field. Anything else, whatever its length, is none of them.
enum class PacketKind { artDmx, e131Data, universeDiscovery };
std::optional<PacketKind> packetKind(std::span<const std::uint8_t> packet);

// The universe of a packet that packetKind found to be E1.31 data.
std::uint16_t e131Universe(std::span<const std::uint8_t> packet);

}  // namespace desk::wire
