#pragma once
// Which destinations the relay sends DMX to.

#include "net/ipv4.hpp"

#include <optional>
#include <string_view>

namespace desk::relay {

// Nothing when `ip` may be sent to; otherwise the refusal shown to the user.
// sACN groups live in 239.255.0.0/16: multicast goes only there and unicast
// never does; the limited broadcast is never sent.
std::optional<std::string_view> allowedDestination(const std::optional<net::Ipv4>& ip, bool multicast);

}  // namespace desk::relay
