#pragma once
// Where the relay may send: the rules for destinations and announcements.

#include "net/ipv4.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace desk::relay {

// Nothing when `ip` may be sent to; otherwise the refusal shown to the user.
// sACN groups live in 239.255.0.0/16: multicast goes only there and unicast
// never does; the limited broadcast is never sent.
std::optional<std::string_view> allowedDestination(const std::optional<net::Ipv4>& ip, bool multicast);

// A universe-discovery packet goes by multicast to its own group and port
// only; nothing when the request does that.
std::optional<std::string_view> allowedAnnouncement(const std::optional<net::Ipv4>& ip, bool multicast,
                                                    std::int64_t port);

}  // namespace desk::relay
