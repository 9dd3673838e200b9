#pragma once
// What the page shows of a node or source: the typed records of the readers
// turned into node records, with the texts of the node table and detail pane.

#include "discovery/node.hpp"
#include "discovery/sacn_source.hpp"
#include "wire/artpoll.hpp"
#include "wire/universe_discovery.hpp"

#include <cstdint>
#include <string>

namespace desk::discovery {

// The node's address: the sender's IPv4 address, else the reply's IP field.
std::string replyIP(const wire::PollReply& reply, const Sender& sender);

// The record of an Art-Net node; every port counts as an output port.
DiscoveredNode describeNode(const wire::PollReply& reply, const Sender& sender);

// The record of an sACN source, its pages' universes in page order.
DiscoveredNode describeSource(const SacnSource& source, const Sender& sender);

// The maker's name when the OEM code (or else the ESTA code) is known,
// otherwise the OEM code as "OEM 0x%04X".
std::string manufacturerName(std::uint16_t oem, std::uint16_t esta);

}  // namespace desk::discovery
