// Datagram sockets for discovery: arrival card through IP_PKTINFO, sender
// address chosen per datagram through the same control message.

#include "platform/platform.hpp"
#include "platform/received_datagram.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace desk::platform {
namespace {

namespace asio = boost::asio;

boost::system::error_code lastError() {
  return {errno, boost::system::system_category()};
}

// A message of one buffer with room for control messages; `name` is the
// sender's or the destination's address.
msghdr messageOf(void* name, std::size_t nameLength, iovec& part, void* control, std::size_t controlLength) {
  msghdr message{};
  message.msg_name = name;
  message.msg_namelen = static_cast<socklen_t>(nameLength);
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = controlLength;
  return message;
}

}  // namespace

boost::system::error_code reportArrivalCard(asio::ip::udp::socket& socket) {
  const int on = 1;
  if (setsockopt(socket.native_handle(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) return lastError();
  return {};
}

boost::system::error_code receiveWaiting(asio::ip::udp::socket& socket, std::span<std::uint8_t> buffer,
                                         ReceivedDatagram& datagram) {
  asio::ip::udp::endpoint from;
  iovec part{buffer.data(), buffer.size()};
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))];
  msghdr message = messageOf(from.data(), from.capacity(), part, control, sizeof control);

  ssize_t got;
  do {
    got = recvmsg(socket.native_handle(), &message, MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return asio::error::would_block;
    return lastError();
  }

  std::optional<in_pktinfo> arrival;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
      arrival.emplace();
      std::memcpy(&*arrival, CMSG_DATA(header), sizeof *arrival);
    }
  }
  datagram = receivedDatagram(static_cast<std::size_t>(got), from, message.msg_namelen, arrival);
  return {};
}

boost::system::error_code sendFromAddress(asio::ip::udp::socket& socket, std::span<const std::uint8_t> packet,
                                          const asio::ip::udp::endpoint& destination, const Ipv4Bytes& source) {
  if (!destination.address().is_v4()) return asio::error::address_family_not_supported;
  auto to = destination;
  iovec part{const_cast<std::uint8_t*>(packet.data()), packet.size()};
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr message = messageOf(to.data(), to.size(), part, control, sizeof control);

  // No card index: the system picks the route as for a socket bound to
  // `source`, which for the limited broadcast means the card that carries it.
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = IPPROTO_IP;
  header->cmsg_type = IP_PKTINFO;
  header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo info{};
  std::memcpy(&info.ipi_spec_dst.s_addr, source.data(), 4);
  std::memcpy(CMSG_DATA(header), &info, sizeof info);

  ssize_t sent;
  do {
    sent = sendmsg(socket.native_handle(), &message, 0);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return lastError();
  return {};
}

}  // namespace desk::platform
