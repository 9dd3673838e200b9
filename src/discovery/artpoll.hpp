#pragma once
// Art-Net 4 discovery on the wire: the ArtPoll the desk sends and the reader
// of the ArtPollReply packets that nodes answer with.

#include "discovery/node.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace desk::discovery {

inline constexpr std::size_t artPollLength = 14;

// ID, OpPoll, protocol version 14, no flags, no diagnostics priority.
std::array<std::uint8_t, artPollLength> artPollPacket();

// The node record of an ArtPollReply, or nothing for any other datagram.
// Reads nothing past the MAC field, so a 207-byte reply is enough.
std::optional<DiscoveredNode> parseArtPollReply(std::span<const std::uint8_t> packet, const Sender& addr);

// The maker's name when the OEM code (or else the ESTA code) is known,
// otherwise the OEM code as "OEM 0x%04X".
std::string manufacturerName(std::uint16_t oem, std::uint16_t esta);

}  // namespace desk::discovery
