#pragma once
// One datagram per call. Sockets are kept between calls per setup (unicast or
// multicast, and local address), with the same options as a fresh one would
// get, and opened afresh every few seconds; a socket whose send failed is
// closed. Safe to call from many threads at once.

#include "net/ipv4.hpp"

#include <boost/system/error_code.hpp>

#include <optional>
#include <string_view>

namespace desk::relay {

boost::system::error_code sendUnicast(const std::optional<net::Ipv4>& source, const net::Ipv4& ip, std::uint16_t port,
                                      std::string_view packet);

// Multicast leaves through the card that carries `source` (or the system's
// choice without one), loops back to this computer, with a time to live of 20.
boost::system::error_code sendMulticast(const std::optional<net::Ipv4>& source, const net::Ipv4& group,
                                        std::uint16_t port, std::string_view packet);

}  // namespace desk::relay
