// Datagram sockets for discovery: arrival card through IP_PKTINFO, sender
// address chosen per datagram through the same control message.

#include "platform/platform.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace desk::platform {
namespace {

namespace asio = boost::asio;

boost::system::error_code lastError() {
  return {errno, boost::system::system_category()};
}

}  // namespace

boost::system::error_code reportArrivalCard(asio::ip::udp::socket& socket) {
  const int on = 1;
  if (setsockopt(socket.native_handle(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) return lastError();
  return {};
}

boost::system::error_code receiveWaiting(asio::ip::udp::socket& socket, std::span<std::uint8_t> buffer,
                                         ReceivedDatagram& datagram) {
  sockaddr_in from{};
  iovec part{buffer.data(), buffer.size()};
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))];
  msghdr message{};
  message.msg_name = &from;
  message.msg_namelen = sizeof from;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;

  ssize_t got;
  do {
    got = recvmsg(socket.native_handle(), &message, MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return asio::error::would_block;
    return lastError();
  }

  datagram.length = static_cast<std::size_t>(got);
  datagram.card = 0;
  datagram.destination = {};
  datagram.sender.reset();
  if (message.msg_namelen >= sizeof from && from.sin_family == AF_INET) {
    asio::ip::address_v4::bytes_type bytes;
    std::memcpy(bytes.data(), &from.sin_addr.s_addr, 4);
    datagram.sender = asio::ip::udp::endpoint(asio::ip::address_v4(bytes), ntohs(from.sin_port));
  }
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
      in_pktinfo info;
      std::memcpy(&info, CMSG_DATA(header), sizeof info);
      datagram.card = static_cast<unsigned>(info.ipi_ifindex);
      std::memcpy(datagram.destination.data(), &info.ipi_addr.s_addr, 4);
    }
  }
  return {};
}

boost::system::error_code sendFromAddress(asio::ip::udp::socket& socket, std::span<const std::uint8_t> packet,
                                          const asio::ip::udp::endpoint& destination, const Ipv4Bytes& source) {
  if (!destination.address().is_v4()) return asio::error::address_family_not_supported;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(destination.port());
  const auto target = destination.address().to_v4().to_bytes();
  std::memcpy(&to.sin_addr.s_addr, target.data(), 4);

  iovec part{const_cast<std::uint8_t*>(packet.data()), packet.size()};
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr message{};
  message.msg_name = &to;
  message.msg_namelen = sizeof to;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;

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
