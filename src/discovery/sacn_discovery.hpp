#pragma once
// Reader of E1.31 universe-discovery packets: which universes an sACN source
// says it transmits.

#include "discovery/node.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace desk::discovery {

// The node record of one universe-discovery packet (one page of a source's
// list), or nothing for any other datagram, E1.31 data and sync included.
std::optional<DiscoveredNode> parseSacnDiscovery(std::span<const std::uint8_t> packet, const Sender& addr);

}  // namespace desk::discovery
