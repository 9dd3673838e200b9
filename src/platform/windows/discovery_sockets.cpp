// Datagram sockets for discovery: arrival card through IP_PKTINFO, sender
// address chosen per datagram through the same control message.

#include "platform/platform.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>

#include <cstring>

namespace desk::platform {
namespace {

namespace asio = boost::asio;

boost::system::error_code lastError() { return {WSAGetLastError(), boost::system::system_category()}; }

// WSARecvMsg is reached through the socket, not by linking.
LPFN_WSARECVMSG recvMsgOf(SOCKET socket) {
  GUID guid = WSAID_WSARECVMSG;
  LPFN_WSARECVMSG function = nullptr;
  DWORD bytes = 0;
  if (WSAIoctl(socket, SIO_GET_EXTENSION_FUNCTION_POINTER, &guid, sizeof guid, &function, sizeof function, &bytes,
               nullptr, nullptr) != 0) {
    return nullptr;
  }
  return function;
}

}  // namespace

boost::system::error_code reportArrivalCard(asio::ip::udp::socket& socket) {
  const DWORD on = 1;
  if (setsockopt(socket.native_handle(), IPPROTO_IP, IP_PKTINFO, reinterpret_cast<const char*>(&on), sizeof on) != 0)
    return lastError();
  return {};
}

boost::system::error_code receiveWaiting(asio::ip::udp::socket& socket, std::span<std::uint8_t> buffer,
                                         ReceivedDatagram& datagram) {
  const SOCKET handle = socket.native_handle();
  // Only read what is already there, so the blocking socket never waits.
  u_long waiting = 0;
  if (ioctlsocket(handle, FIONREAD, &waiting) != 0) return lastError();
  if (waiting == 0) return asio::error::would_block;
  const auto recvMsg = recvMsgOf(handle);
  if (recvMsg == nullptr) return lastError();

  sockaddr_in from{};
  WSABUF part{static_cast<ULONG>(buffer.size()), reinterpret_cast<char*>(buffer.data())};
  alignas(WSACMSGHDR) char control[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))];
  WSAMSG message{};
  message.name = reinterpret_cast<sockaddr*>(&from);
  message.namelen = sizeof from;
  message.lpBuffers = &part;
  message.dwBufferCount = 1;
  message.Control = {sizeof control, control};
  DWORD got = 0;
  if (recvMsg(handle, &message, &got, nullptr, nullptr) != 0) {
    // A datagram longer than the buffer still counts, cut to the buffer.
    if (WSAGetLastError() != WSAEMSGSIZE) return lastError();
    got = static_cast<DWORD>(buffer.size());
  }

  datagram.length = got;
  datagram.card = 0;
  datagram.destination = {};
  datagram.sender.reset();
  if (message.namelen >= static_cast<INT>(sizeof from) && from.sin_family == AF_INET) {
    asio::ip::address_v4::bytes_type bytes;
    std::memcpy(bytes.data(), &from.sin_addr, 4);
    datagram.sender = asio::ip::udp::endpoint(asio::ip::address_v4(bytes), ntohs(from.sin_port));
  }
  for (WSACMSGHDR* header = WSA_CMSG_FIRSTHDR(&message); header != nullptr;
       header = WSA_CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
      IN_PKTINFO info;
      std::memcpy(&info, WSA_CMSG_DATA(header), sizeof info);
      datagram.card = static_cast<unsigned>(info.ipi_ifindex);
      std::memcpy(datagram.destination.data(), &info.ipi_addr, 4);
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
  std::memcpy(&to.sin_addr, target.data(), 4);

  WSABUF part{static_cast<ULONG>(packet.size()), reinterpret_cast<char*>(const_cast<std::uint8_t*>(packet.data()))};
  alignas(WSACMSGHDR) char control[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))] = {};
  WSAMSG message{};
  message.name = reinterpret_cast<sockaddr*>(&to);
  message.namelen = sizeof to;
  message.lpBuffers = &part;
  message.dwBufferCount = 1;
  message.Control = {sizeof control, control};
  WSACMSGHDR* header = WSA_CMSG_FIRSTHDR(&message);
  header->cmsg_level = IPPROTO_IP;
  header->cmsg_type = IP_PKTINFO;
  header->cmsg_len = WSA_CMSG_LEN(sizeof(IN_PKTINFO));
  IN_PKTINFO info{};
  std::memcpy(&info.ipi_addr, source.data(), 4);
  std::memcpy(WSA_CMSG_DATA(header), &info, sizeof info);

  DWORD sent = 0;
  if (WSASendMsg(socket.native_handle(), &message, 0, &sent, nullptr, nullptr) != 0) return lastError();
  return {};
}

}  // namespace desk::platform
