#pragma once
// Datagrams out. Sockets are kept between calls per setup (unicast or
// multicast, and local address), with the same options as a fresh one would
// get, and opened afresh every few seconds; a socket whose send failed is
// closed. Safe to call from many threads at once.

#include "net/ipv4.hpp"

#include <boost/system/error_code.hpp>

#include <optional>
#include <span>
#include <string_view>

namespace desk::relay {

// One datagram: unicast or multicast, from `source` (or the system's choice).
// Loopback destinations go out unbound, whatever the source. Multicast leaves
// through the card that carries `source`, loops back to this computer, with a
// time to live of 20.
struct Datagram {
  bool multicast = false;
  std::optional<net::Ipv4> source;
  net::Ipv4 to{};
  std::uint16_t port = 0;
  std::string_view bytes;
};

// Sends every datagram; `errors[i]` tells how `datagrams[i]` went. Datagrams
// that need alike sockets share one and leave in as few system calls as the
// system allows, in their order.
void sendAll(std::span<const Datagram> datagrams, std::span<boost::system::error_code> errors);

}  // namespace desk::relay
