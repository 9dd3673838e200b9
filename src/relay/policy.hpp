#pragma once
// Where the relay may send: the rules for destinations and announcements.

#include "net/ipv4.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace desk::relay {

// Nothing when `ip` may be sent to; otherwise the refusal shown to the user.
// sACN groups live in 239.255.0.0/16: multicast goes only there; unicast goes
// to no multicast group at all (224.0.0.0/4), nor to "this network"
// (0.0.0.0/8) or the reserved range (240.0.0.0/4), where the limited broadcast lies.
std::optional<std::string_view> allowedDestination(const std::optional<net::Ipv4>& ip, bool multicast);

// Whether `ip` may be a unicast address of a card: not in 0.0.0.0/8,
// 224.0.0.0/4 or 240.0.0.0/4.
bool isUnicastAddress(const net::Ipv4& ip);

// An E1.31 data packet sent by multicast goes to its universe's group:
// nothing when `group` is 239.255.hi.lo of `universe`.
std::optional<std::string_view> allowedDataGroup(const net::Ipv4& group, std::uint16_t universe);

// A universe-discovery packet goes by multicast to its own group and port
// only; nothing when the request does that.
std::optional<std::string_view> allowedAnnouncement(const std::optional<net::Ipv4>& ip, bool multicast,
                                                    std::int64_t port);

}  // namespace desk::relay
