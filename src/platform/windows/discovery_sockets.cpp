// Datagram sockets for discovery: arrival card through IP_PKTINFO, sender
// address chosen per datagram through the same control message.

#include "platform/platform.hpp"
#include "platform/received_datagram.hpp"

#include <mswsock.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <optional>

namespace desk::platform {
namespace {

namespace asio = boost::asio;

boost::system::error_code lastError() {
  return {WSAGetLastError(), boost::system::system_category()};
}

// A message of one buffer with room for control messages; `name` is the
// sender's or the destination's address.
WSAMSG messageOf(sockaddr* name, std::size_t nameLength, WSABUF& part, char* control, std::size_t controlLength) {
  WSAMSG message{};
  message.name = name;
  message.namelen = static_cast<INT>(nameLength);
  message.lpBuffers = &part;
  message.dwBufferCount = 1;
  message.Control = {static_cast<ULONG>(controlLength), control};
  return message;
}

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

  asio::ip::udp::endpoint from;
  WSABUF part{static_cast<ULONG>(buffer.size()), reinterpret_cast<char*>(buffer.data())};
  alignas(WSACMSGHDR) char control[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))];
  WSAMSG message = messageOf(from.data(), from.capacity(), part, control, sizeof control);
  DWORD got = 0;
  if (recvMsg(handle, &message, &got, nullptr, nullptr) != 0) {
    // A datagram longer than the buffer still counts, cut to the buffer.
    if (WSAGetLastError() != WSAEMSGSIZE) return lastError();
    got = static_cast<DWORD>(buffer.size());
  }

  std::optional<IN_PKTINFO> arrival;
  for (WSACMSGHDR* header = WSA_CMSG_FIRSTHDR(&message); header != nullptr;
       header = WSA_CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
      arrival.emplace();
      std::memcpy(&*arrival, WSA_CMSG_DATA(header), sizeof *arrival);
    }
  }
  datagram = receivedDatagram(got, from, static_cast<std::size_t>(message.namelen), arrival);
  return {};
}

boost::system::error_code sendFromAddress(asio::ip::udp::socket& socket, std::span<const std::uint8_t> packet,
                                          const asio::ip::udp::endpoint& destination, const Ipv4Bytes& source) {
  if (!destination.address().is_v4()) return asio::error::address_family_not_supported;
  auto to = destination;
  WSABUF part{static_cast<ULONG>(packet.size()), reinterpret_cast<char*>(const_cast<std::uint8_t*>(packet.data()))};
  alignas(WSACMSGHDR) char control[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))] = {};
  WSAMSG message = messageOf(to.data(), to.size(), part, control, sizeof control);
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
