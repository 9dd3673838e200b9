#pragma once
// What the relay sends: which packets, and to which destinations.

#include "net/ipv4.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace desk::relay {

inline constexpr std::size_t artDmxLength = 530;
inline constexpr std::size_t e131DataLength = 638;

// DMX is an ArtDmx packet (530 bytes) or an E1.31 data packet (638 bytes),
// relayed as it is; a universe-discovery packet is checked field by field.
// A packet whose E1.31 root layer says extended (discovery or sync) is never
// DMX, whatever its length.
enum class PacketKind { dmx, universeDiscovery };
std::optional<PacketKind> packetKind(std::span<const std::uint8_t> packet);

// Nothing when `ip` may be sent to; otherwise the refusal shown to the user.
// sACN groups live in 239.255.0.0/16: multicast goes only there and unicast
// never does; the limited broadcast is never sent.
std::optional<std::string_view> allowedDestination(const std::optional<net::Ipv4>& ip, bool multicast);

// A universe-discovery packet goes by multicast to its own group and port
// only; nothing when the request does that.
std::optional<std::string_view> allowedAnnouncement(const std::optional<net::Ipv4>& ip, bool multicast,
                                                    std::int64_t port);

}  // namespace desk::relay
