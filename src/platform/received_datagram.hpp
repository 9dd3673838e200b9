#pragma once
// The record of one received datagram, decoded the same way on every system.
// Each system's discovery sockets let the system fill Boost's endpoint
// storage and copy out its packet-info message; this reads both. The
// packet-info record has the same members on every system (ipi_ifindex, the
// card, and ipi_addr, the address the datagram was sent to), so it is a
// template parameter rather than a system header here.

#include "platform/platform.hpp"

#include <cstring>
#include <optional>

namespace desk::platform {

template <typename PacketInfo>
ReceivedDatagram receivedDatagram(std::size_t length, boost::asio::ip::udp::endpoint from, std::size_t fromLength,
                                  const std::optional<PacketInfo>& arrival) {
  ReceivedDatagram datagram;
  datagram.length = length;
  // A sender of another family, or none at all, is left unknown.
  if (fromLength > 0 && fromLength <= from.capacity()) {
    from.resize(fromLength);
    if (from.address().is_v4()) datagram.sender = from;
  }
  if (arrival) {
    datagram.card = static_cast<unsigned>(arrival->ipi_ifindex);
    static_assert(sizeof arrival->ipi_addr == 4);
    std::memcpy(datagram.destination.data(), &arrival->ipi_addr, 4);
  }
  return datagram;
}

}  // namespace desk::platform
